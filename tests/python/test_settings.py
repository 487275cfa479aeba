"""Settings as keyword arguments: the command line's texts or natural Python
values, refused with the command line's messages, documented from the same
tables as its --help."""

import inspect
import re

import numpy as np
import pytest

import lexidrift
from conftest import cli, cli_error, read_fixture

DOC500 = read_fixture("doc500.txt", "rb")


def flags(settings):
    args = []
    for keyword, value in settings:
        args += ["--" + keyword.replace("_", "-"), str(value)]
    return args


def keyword_message(message):
    """The command line's message with its leading flag named as the keyword."""
    return re.sub(r"^--([a-z-]+)", lambda m: m.group(1).replace("-", "_"), message)


# (command, settings in order): every one refused by the command line.
REFUSED = [
    ("run", [("population", 0)]),
    ("run", [("population", 32769)]),
    ("run", [("population", "abc")]),
    ("run", [("population", "")]),
    ("run", [("population", 1000.0)]),
    ("run", [("population", -5)]),
    ("run", [("lattice_width", 0)]),
    ("run", [("lattice_height", 201)]),
    ("run", [("radius", 0)]),
    ("run", [("radius", 51)]),
    ("run", [("radius", "two")]),
    ("run", [("threshold", 0)]),
    ("run", [("threshold", 101)]),
    ("run", [("threshold", 50), ("steady_state", 40)]),
    ("run", [("steady_state", 101)]),
    ("run", [("noise_tolerance", "abc")]),
    ("run", [("noise_tolerance", 1.5)]),
    ("run", [("max_iterations", 0)]),
    ("run", [("max_iterations", 1001)]),
    ("run", [("search_space_size", 0)]),
    ("run", [("search_space_size", 50001)]),
    ("run", [("model_size", 1001)]),
    ("run", [("model_instantiation", -0.1)]),
    ("run", [("model_instantiation", 1.5)]),
    ("run", [("model_instantiation", "x")]),
    ("run", [("model_instantiation", float("nan"))]),
    ("run", [("noise_level", 2)]),
    ("run", [("noise_frequency", float("inf"))]),
    ("run", [("network", "ring")]),
    ("run", [("recruitment", "pull")]),
    ("run", [("context", "full")]),
    ("run", [("halting", "medium")]),
    ("run", [("termination", "never")]),
    ("run", [("seed", -1)]),
    ("run", [("seed", 2 ** 32)]),
    ("run", [("seed", "0xZZ")]),
    ("run", [("limit", 0)]),
    ("run", [("limit", -3)]),
    ("run", [("limit", "x")]),
    ("run", [("limit", "+2")]),
    ("run", [("limit", 2 ** 31)]),
    ("run", [("limit", 2 ** 70)]),
    ("generate", [("model_size", 0)]),
    ("generate", [("noise_level", "0,5")]),
    ("generate", [("seed", "abc")]),
    ("experiment", [("trials", 0)]),
    ("experiment", [("trials", 10001)]),
    ("experiment", [("experiment_max_iterations", 1001)]),
    ("experiment", [("parameter", "population"), ("initial", 0)]),
    ("experiment", [("parameter", "model-size"), ("step", 1001)]),
    ("experiment", [("points", 1)]),
    ("experiment", [("points", 51)]),
    ("experiment", [("points", "x")]),
    ("experiment", [("points", 2 ** 40)]),
    ("experiment", [("parameter", "population"), ("initial", -(2 ** 33))]),
    ("experiment", [("generate", "maybe")]),
    ("experiment", [("parameter", "everything")]),
    ("experiment", [("streams", "parallel")]),
    ("experiment", [("streams", "per-trial"), ("jobs", -1)]),
    ("experiment", [("streams", "per-trial"), ("jobs", "+2")]),
    ("experiment", [("streams", "per-trial"), ("jobs", "x2")]),
    ("run", [("seed", 2 ** 70)]),
]

FUNCTIONS = {"run": lexidrift.run, "generate": lexidrift.generate, "experiment": lexidrift.experiment}


@pytest.mark.parametrize("command, settings", REFUSED, ids=[" ".join(flags(s)) for _, s in REFUSED])
def test_refused_as_the_command_line_refuses(command, settings):
    expected = keyword_message(cli_error(command, *flags(settings)))
    with pytest.raises(ValueError) as refused:
        FUNCTIONS[command](**dict(settings))
    assert str(refused.value) == expected


@pytest.mark.parametrize("call, message", [
    # The options window's own texts.
    (lambda: lexidrift.run(population="0"), "population: Error: this value should lie between 1 and 32768."),
    (lambda: lexidrift.generate(model_instantiation="x"),
     "model_instantiation: Error: this value should be a real value between the limits of 0 and 1"),
    (lambda: lexidrift.experiment("population", initial="x"),
     "initial: Boundary condition error: x is an invalid integer number."),
    # A value is a value, also when it starts with dashes.
    (lambda: lexidrift.run(network="--lattice"), "network: '--lattice' is not one of full|lattice"),
    # The module's own arguments.
    (lambda: lexidrift.run(termination="continuous"), "termination 'continuous' runs until halted: give limit=K"),
    (lambda: lexidrift.run(b"abc"), "search is required with a document"),
    (lambda: lexidrift.run(b"", b"a"), "the document is empty"),
    (lambda: lexidrift.run(b"abc", ""), "the search string is empty"),
    (lambda: lexidrift.experiment(document=b"abc", search=b"b", generate=True),
     "generate=True makes its own search space: leave out document or give generate=False"),
    (lambda: lexidrift.experiment(search=b"b"),
     "search needs a document (a generated search space has its own search string)"),
    (lambda: lexidrift.experiment(generate=False),
     "There is no current search space or document on the main form"),
    (lambda: lexidrift.experiment(jobs=2),
     "jobs 2: the sequential streams run every trial after the last in one process; give streams per-trial to "
     "run the trials in parallel"),
])
def test_messages(call, message):
    with pytest.raises(ValueError) as refused:
        call()
    assert str(refused.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda: lexidrift.run(populaton=10), "run() got an unexpected keyword argument 'populaton'"),
    (lambda: lexidrift.generate(population=10), "generate() got an unexpected keyword argument 'population'"),
    (lambda: lexidrift.run(**{"max-iterations": 5}), "run() got an unexpected keyword argument 'max-iterations'"),
    (lambda: lexidrift.experiment(trace="x"), "experiment() got an unexpected keyword argument 'trace'"),
    (lambda: lexidrift.run(population=True), "population: expected int or str, not bool"),
    (lambda: lexidrift.run(population=[10]), "population: expected int or str, not list"),
    (lambda: lexidrift.run(network=1), "network: expected str, not int"),
    (lambda: lexidrift.run(limit=True), "limit: expected int or str, not bool"),
    (lambda: lexidrift.experiment(jobs=2.0), "jobs: expected int or str, not float"),
    (lambda: lexidrift.run(b"abc", 5), "search: expected bytes or str, not int"),
])
def test_wrong_keywords_and_types(call, message):
    with pytest.raises(TypeError) as refused:
        call()
    assert str(refused.value) == message


def run_signature(r):
    return r.final_seed, r.iterations, r.trace["largest_cluster"].tolist(), r.agents["hypothesis"].tolist()


def test_texts_and_natural_values_alike():
    base = dict(document=DOC500, search=b"abcdefghij", limit=30)
    forms = [
        dict(population="300", seed="7", threshold="10", noise_tolerance="-1", halting="weak"),
        dict(population=300, seed=7, threshold=10, noise_tolerance=-1, halting="weak"),
        dict(population=np.int32(300), seed="0x7", threshold=np.int64(10), noise_tolerance=np.int8(-1),
             halting="weak", network=None),
    ]
    signatures = [run_signature(lexidrift.run(**base, **f)) for f in forms]
    assert signatures[0] == signatures[1] == signatures[2]
    # The same run through the command line.
    done = cli("run", "--document", "doc500.txt", "--search", "abcdefghij", "--limit", "30", "--population", "300",
               "--seed", "7", "--threshold", "10", "--noise-tolerance", "-1", "--halting", "weak", "--json")
    assert '"final_seed": %d' % signatures[0][0] in done.stdout


def test_reals_read_as_their_texts():
    # 0.7 is the text "0.7", read as the command line reads it (at extended
    # precision, then rounded to single precision); so is NumPy's float32.
    forms = [
        dict(model_instantiation="0.9", noise_level="0.3", noise_frequency="0.55"),
        dict(model_instantiation=0.9, noise_level=0.3, noise_frequency=0.55),
        dict(model_instantiation=np.float32(0.9), noise_level=np.float64(0.3), noise_frequency=np.float32(0.55)),
    ]
    made = [lexidrift.generate(seed=3, search_space_size=3000, model_size=30, **f) for f in forms]
    assert made[0].document == made[1].document == made[2].document
    assert made[0].final_seed == made[1].final_seed == made[2].final_seed


def test_yes_no_as_bool():
    kw = dict(document=b"the cat sat on the mat", search=b"mat", trials=2, experiment_max_iterations=10,
              population=50)
    as_bool = lexidrift.experiment(generate=False, **kw)
    as_text = lexidrift.experiment(generate="no", **kw)
    np.testing.assert_array_equal(as_bool.average, as_text.average)
    assert as_bool.final_seed == as_text.final_seed


def help_entries(command):
    """The settings of a command's --help: flag -> help text."""
    entries = {}
    for line in cli(command, "--help").stdout.splitlines():
        m = re.match(r"  --([a-z-]+)(?: (\S+))?\s*(.*)$", line)
        if m:
            flag, help_text = m.group(1), m.group(3)
            entries[flag] = help_text
        elif line.startswith(" " * 34) and entries:
            entries[flag] = line.strip()
    return entries


# The functions' own arguments, and what only a command line writes: files,
# shards for other machines and their seed lists.
NOT_SETTINGS = {"document", "text", "search", "seed", "limit", "trace", "agents", "json", "output", "plot",
                "trials-output", "spread", "document-out", "model-out", "truth-out", "parameter", "help", "shard",
                "list-seeds", "watch-position"}


@pytest.mark.parametrize("command", ["run", "generate", "experiment"])
def test_help_lists_every_setting_as_the_command_line_help(command):
    doc = FUNCTIONS[command].__doc__
    settings = {f: h for f, h in help_entries(command).items() if f not in NOT_SETTINGS}
    assert len(settings) >= 5
    for flag, help_text in settings.items():
        keyword = flag.replace("-", "_")
        wanted = re.sub(r"--([a-z][a-z-]*)", lambda m: m.group(1).replace("-", "_"), help_text)
        assert re.search(r"^%s : .*\n    %s$" % (keyword, re.escape(wanted)), doc, re.M), (keyword, wanted)
    # Nothing documented that the command line does not have.
    documented = set(re.findall(r"^([a-z_]+) : ", doc, re.M))
    assert documented == {f.replace("-", "_") for f in settings} | (
        {"document", "search", "seed", "limit", "parameter", "progress", "keep_trials", "watch_position"} & documented)


def test_signatures():
    assert str(inspect.signature(lexidrift.run)) == (
        "(document=None, search=None, *, seed=None, limit=None, watch_position=None, **settings)")
    assert str(inspect.signature(lexidrift.generate)) == "(*, seed=None, **settings)"
    assert str(inspect.signature(lexidrift.experiment)) == (
        "(parameter='average-activity', *, document=None, search=None, seed=None, keep_trials=False, "
        "progress=None, **settings)")


def test_module_example():
    # The example in help(lexidrift) prints what it says.
    import doctest
    failed, attempted = doctest.testmod(lexidrift, verbose=False)
    assert (failed, attempted) == (0, 3)


def test_type_stub_lists_every_keyword_and_field():
    import ast
    import os
    with open(os.path.join(os.path.dirname(lexidrift.__file__), "lexidrift.pyi")) as f:
        stub = ast.parse(f.read())
    functions = {n.name: n for n in stub.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    for name, function in FUNCTIONS.items():
        doc_keywords = re.findall(r"^([a-z_]+) : ", function.__doc__, re.M)
        args = functions[name].args
        assert [a.arg for a in args.args + args.kwonlyargs] == doc_keywords
    run_population = next(a for a in functions["run"].args.kwonlyargs if a.arg == "population")
    assert ast.unparse(run_population.annotation) == "int | str | None"

    def fields(cls):
        return {n.target.id for n in classes[cls].body if isinstance(n, ast.AnnAssign)}
    r = lexidrift.run("ab", "a", population=2, limit=2)
    g = lexidrift.generate()
    average = lexidrift.experiment(trials=1, experiment_max_iterations=5, population=20)
    sweep = lexidrift.experiment("model-size", points=2, trials=1, experiment_max_iterations=5, population=20)
    kept = [lexidrift.experiment(parameter, points=2, trials=2, experiment_max_iterations=5, population=20,
                                 keep_trials=True) for parameter in ("average-activity", "model-size")]
    assert fields("RunResult") == set(r.as_dict())
    assert fields("GenerateResult") == set(g.as_dict())
    assert fields("ExperimentResult") == set(average.as_dict()) | set(sweep.as_dict()) | set(
        kept[0].as_dict()) | set(kept[1].as_dict())
