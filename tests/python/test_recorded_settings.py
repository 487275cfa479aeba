"""Every result says what it ran with: the `settings` of the command line's
JSON outputs (run --json, experiment --json, study --json) and of every Python result,
read back and compared with the flags and keywords as this test writes them."""

import json

import pytest

import lexidrift
from conftest import cli

# Every setting, in the order the outputs list them.
SETTING_NAMES = ["network", "population", "lattice-width", "lattice-height", "radius", "recruitment", "context",
                 "halting", "termination", "threshold", "noise-tolerance", "steady-state", "max-iterations",
                 "experiment-max-iterations", "trials", "parameter", "generate", "search-space-size", "model-size",
                 "model-instantiation", "noise-level", "noise-frequency"]

# Flags as a user writes them and the value text each setting must then say;
# "--x=v" and a flag given twice (the last counts) included.
GIVEN = ["--population", "50", "--population=77", "--recruitment", "active", "--noise-tolerance", "7",
         "--model-instantiation", "0.5", "--search-space-size", "300", "--halting", "weak"]
SAID = {"population": "77", "recruitment": "active", "noise-tolerance": "7", "model-instantiation": "0.5",
        "search-space-size": "300", "halting": "weak"}
# Settings this test does not give keep their defaults.
DEFAULTS = {"network": "full", "context": "none", "model-size": "10", "noise-level": "0.5"}


def expect_settings(settings, said):
    assert list(settings) == SETTING_NAMES
    for name, value in {**DEFAULTS, **said}.items():
        assert settings[name] == value, name


@pytest.mark.parametrize("command, extra, said", [
    ("experiment", ["--trials", "2", "--experiment-max-iterations", "6"],
     {"trials": "2", "experiment-max-iterations": "6", "parameter": "average-activity"}),
    ("experiment", ["--parameter", "model-size", "--points", "2", "--trials", "1", "--experiment-max-iterations", "5",
                    "--streams", "per-trial", "--jobs", "2", "--spread"],
     {"parameter": "model-size", "trials": "1", "experiment-max-iterations": "5"}),
    ("study", ["--vary", "model-size=3,5", "--trials", "2", "--iterations", "8", "--jobs", "2"], {"trials": "2"}),
])
def test_json_outputs_record_the_flags_given(tmp_path, command, extra, said):
    out = tmp_path / "out.json"
    args = GIVEN + extra + ["--json", "--output", str(out)]
    done = cli(command, *args)
    assert done.returncode == 0, done.stderr
    j = json.loads(out.read_text())
    expect_settings(j["settings"], said)
    # The arguments as given, less where the work ran and where it went.
    routed = {"--jobs", "--output"}
    kept = [a for i, a in enumerate(args) if a not in routed and (i == 0 or args[i - 1] not in routed)]
    assert j["arguments"] == kept


def test_run_json_records_the_flags_given():
    args = GIVEN + ["--limit", "3", "--json"]
    done = cli("run", *args)
    assert done.returncode == 0, done.stderr
    j = json.loads(done.stdout)
    expect_settings(j["settings"], {})
    assert j["arguments"] == args


# The same settings as keywords, a number given as text and a float as a float.
RUN_KEYWORDS = dict(population="77", recruitment="active", noise_tolerance=7, model_instantiation=0.5,
                    search_space_size=300, halting="weak")
# generate takes the search-space settings only.
GENERATE_KEYWORDS = dict(model_instantiation=0.5, search_space_size=300, model_size=6)


@pytest.mark.parametrize("call, keywords, said", [
    (lambda kw: lexidrift.run(limit=3, **kw), RUN_KEYWORDS, SAID),
    (lambda kw: lexidrift.run(b"the cat sat on the mat", b"mat", limit=3, **kw), RUN_KEYWORDS, SAID),
    (lambda kw: lexidrift.run_many(seeds=[1, 2], limit=3, **kw), RUN_KEYWORDS, SAID),
    (lambda kw: lexidrift.generate(**kw), GENERATE_KEYWORDS,
     {"model-instantiation": "0.5", "search-space-size": "300", "model-size": "6", "population": "10000"}),
    (lambda kw: lexidrift.experiment(trials=2, experiment_max_iterations=4, **kw), RUN_KEYWORDS, SAID),
    (lambda kw: lexidrift.experiment("model-size", points=2, trials=1, experiment_max_iterations=4,
                                     keep_trials=True, **kw), RUN_KEYWORDS, SAID),
    (lambda kw: lexidrift.study({"model_size": [3, 5]}, trials=2, iterations=6, **kw), RUN_KEYWORDS, SAID),
], ids=["run", "run of a document", "run_many", "generate", "experiment", "sweep", "study"])
def test_every_python_result_records_its_settings(call, keywords, said):
    r = call(keywords)
    expect_settings(r.settings, said)
    assert r.settings == r.as_dict()["settings"]


def test_a_run_records_what_the_command_line_header_records():
    r = lexidrift.run(b"the cat sat on the mat", b"mat", limit=3, seed=5, **{**RUN_KEYWORDS, "population": 77})
    done = cli("run", "--text", "the cat sat on the mat", "--search", "mat", "--limit", "3", "--seed", "5", *GIVEN,
               "--trace", "-")
    assert done.returncode == 0, done.stderr
    header = dict(line[len("# setting "):].split("=", 1) for line in done.stdout.splitlines()
                  if line.startswith("# setting "))
    assert header == r.settings


def test_a_given_document_is_recorded_as_no_generated_search_space():
    r = lexidrift.experiment(document=b"zzabcdezzabcdz", search=b"abcde", trials=1, experiment_max_iterations=3,
                             population=20)
    assert r.settings["generate"] == "no"
