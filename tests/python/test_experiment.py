"""lexidrift.experiment and lexidrift.generate: the golden experiments and
generator outputs, and the command line's results for the same arguments."""

import json

import numpy as np
import pytest

import lexidrift
from conftest import (call_arguments, cli, cli_error, column, command_args, comment_values, data_rows, read_fixture,
                      workers_go_on)


@pytest.mark.parametrize("name", ["average-activity", "average-activity-lattice-active"])
def test_golden_average_activity(name):
    command, args = command_args(name)
    assert command == "experiment"
    r = lexidrift.experiment(**call_arguments(args))
    golden = read_fixture(name + ".csv")
    rows = data_rows(golden)
    np.testing.assert_array_equal(r.iteration, column(rows, "iteration"))
    np.testing.assert_array_equal(r.average, column(rows, "average_measure", float))
    # In percent of the population (computed at extended precision: exact
    # against the command line below, within a rounding step here).
    np.testing.assert_allclose(r.percent, r.average * 100 / r.population, rtol=1e-15)
    summary = comment_values(golden)
    assert r.convergence_point == int(summary["convergence_point"])
    assert "%.6g" % r.final_percent == summary["final_percent"]
    assert r.final_seed == int(summary["final_seed"])
    assert (r.complete, r.end, r.parameter) == (True, "completed", "average-activity")
    assert r.title[1] == "Final convergence value is %s%%" % summary["final_percent"]


@pytest.mark.parametrize("name", ["sweep-population", "sweep-search-space", "sweep-model-size",
                                  "sweep-model-instantiation"])
def test_golden_sweeps(name):
    command, args = command_args(name)
    r = lexidrift.experiment(**call_arguments(args))
    golden = read_fixture(name + ".csv")
    rows = data_rows(golden)
    np.testing.assert_array_equal(r.value, column(rows, "value"))
    np.testing.assert_array_equal(r.convergence, column(rows, "convergence", float))
    summary = comment_values(golden)
    assert r.points == len(r.value) == int(summary["points"])
    assert r.final_seed == int(summary["final_seed"])
    assert r.complete and r.parameter == name[len("sweep-"):]


CLI_CASES = {
    "average activity on a document, weak": ["--document", "doc500.txt", "--search", "abcdefghij", "--halting",
                                             "weak", "--trials", "2", "--experiment-max-iterations", "20",
                                             "--population", "150", "--seed", "77"],
    "model-size sweep on a lattice": ["--parameter", "model-size", "--network", "lattice", "--lattice-width", "12",
                                      "--lattice-height", "9", "--recruitment", "combination", "--initial", "4",
                                      "--step", "7", "--points", "3", "--trials", "2",
                                      "--experiment-max-iterations", "25"],
    "per-trial streams in worker processes": ["--parameter", "population", "--initial", "100", "--step", "200",
                                              "--points", "4", "--trials", "6", "--experiment-max-iterations", "60",
                                              "--streams", "per-trial", "--jobs", "3", "--seed", "8"],
    "per-trial streams, average activity": ["--streams", "per-trial", "--trials", "3", "--population", "300",
                                            "--experiment-max-iterations", "30"],
    "search-space sweep of a generated space": ["--parameter", "search-space", "--initial", "50", "--step", "300",
                                                "--points", "2", "--trials", "1", "--population", "200",
                                                "--noise-frequency", "0.6", "--seed", "0"],
}


def cli_experiment(args):
    done = cli("experiment", *args, "--json")
    return done.returncode, json.loads(done.stdout)


def assert_same_experiment(r, j):
    assert (r.parameter, r.complete, r.end, r.error, r.streams) == (
        j["parameter"], j["complete"], j["end"], j["error"], j["streams"])
    assert r.title == j["title"]
    assert (r.starting_seed, r.final_seed) == (j["starting_seed"], j["final_seed"])
    if "rows" in j:
        np.testing.assert_array_equal(r.iteration, [row["iteration"] for row in j["rows"]])
        np.testing.assert_array_equal(r.average, [row["average"] for row in j["rows"]])
        np.testing.assert_array_equal(r.percent, [row["percent"] for row in j["rows"]])
        assert (r.population, r.convergence_point, r.final_percent) == (
            j["population"], j["convergence_point"], j["final_value"])
    else:
        np.testing.assert_array_equal(r.value, [p["value"] for p in j["points"]])
        np.testing.assert_array_equal(r.convergence, [p["convergence"] for p in j["points"]])
        assert (r.initial, r.step, r.points) == (j["bounds"]["initial"], j["bounds"]["step"], j["bounds"]["points"])


@pytest.mark.parametrize("args", CLI_CASES.values(), ids=CLI_CASES.keys())
def test_same_as_the_command_line(args):
    code, j = cli_experiment(args)
    assert code == 0
    assert_same_experiment(lexidrift.experiment(**call_arguments(args)), j)


def test_worker_processes_change_nothing_but_where_trials_run():
    kw = dict(initial=30, step=250, points=3, trials=5, experiment_max_iterations=40, streams="per-trial", seed=21)
    alone = lexidrift.experiment("population", **kw)
    workers = lexidrift.experiment("population", jobs=4, **kw)
    np.testing.assert_array_equal(alone.convergence, workers.convergence)
    assert alone.final_seed == workers.final_seed


def test_progress_reports_trials_done_and_stops_on_its_exception():
    seen = []
    kw = dict(initial=50, step=50, points=4, trials=3, experiment_max_iterations=20, population=100)
    done = lexidrift.experiment("population", progress=lambda d, t: seen.append((d, t)), **kw)
    assert seen[-1] == (12, 12) and all(t == 12 for _, t in seen)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)
    workers = []
    lexidrift.experiment("population", streams="per-trial", jobs=2, progress=lambda d, t: workers.append((d, t)),
                         **kw)
    assert workers[-1] == (12, 12)

    def enough(d, t):
        raise ValueError("enough after %d of %d" % (d, t))
    with pytest.raises(ValueError, match="^enough after 1 of 12$"):
        lexidrift.experiment("population", progress=enough, **kw)
    with pytest.raises(TypeError, match="^progress: expected a callable, not int$"):
        lexidrift.experiment(progress=3)
    # A call from the callback would wait for the call under way for ever.
    with pytest.raises(RuntimeError, match="^lexidrift is already working in this thread"):
        lexidrift.experiment("population", progress=lambda d, t: lexidrift.generate(), **kw)
    # The callback only watches: the same draws with it as without it.
    assert done.final_seed == lexidrift.experiment("population", **kw).final_seed


# A KeyboardInterrupt from the callback halts as Ctrl-C does, also from the
# report of the very last trial, after which nothing asks whether to stop;
# an Average Activity is one point, and what it keeps is counted in trials.
@pytest.mark.parametrize("parameter, extra, stop_at, message, same_as", [
    ("population", {}, 12, "4 of 4 points finished", {}),
    ("average-activity", {}, 1, "1 of 3 trials finished", {"trials": 1}),
    ("average-activity", {"streams": "per-trial", "jobs": 2}, 3, "3 of 3 trials finished", {}),
])
def test_a_keyboard_interrupt_from_the_callback_is_an_interruption(parameter, extra, stop_at, message, same_as):
    kw = dict(initial=50, step=50, points=4, trials=3, experiment_max_iterations=20, population=100, seed=5, **extra)

    def halt(d, t):
        if d >= stop_at:
            raise KeyboardInterrupt
    with pytest.raises(lexidrift.Interrupted) as stopped:
        lexidrift.experiment(parameter, progress=halt, **kw)
    assert str(stopped.value) == "experiment interrupted; " + message
    got = stopped.value.result
    assert (got.complete, got.end) == (False, "interrupted")
    # What it holds is the run of as many trials, never interrupted.
    whole = lexidrift.experiment(parameter, **{**kw, **same_as})
    assert whole.complete
    key = "convergence" if parameter == "population" else "average"
    np.testing.assert_array_equal(getattr(got, key), getattr(whole, key))


# Trials of a few milliseconds each, many of them: the workers' CPU time can
# grow by a third of a second only if they are handed trials meanwhile.
SLOW_CALLBACK = dict(trials=800, population=5000, experiment_max_iterations=200, streams="per-trial", seed=8)


def test_a_callback_that_takes_long_does_not_hold_up_the_workers():
    heard = []
    went_on = []

    def slow(done, total):
        # The first report lasts until the workers have gone on working.
        if not went_on:
            went_on.append(workers_go_on(30))
        heard.append((done, total))
    r = lexidrift.experiment("average-activity", jobs=2, progress=slow, **SLOW_CALLBACK)
    assert went_on == [True]
    alone = lexidrift.experiment("average-activity", jobs=1, **SLOW_CALLBACK)
    np.testing.assert_array_equal(r.average, alone.average)
    assert (r.final_seed, r.complete) == (alone.final_seed, True)
    # The counts never go back, and the last report, made once, counts
    # every trial, also those that came in while a report lasted.
    assert [d for d, _ in heard] == sorted(d for d, _ in heard)
    assert heard[-1] == (800, 800) and heard.count((800, 800)) == 1
    assert all(t == 800 for _, t in heard)


@pytest.mark.parametrize("jobs", [2, 3])
def test_a_sweep_halted_by_a_callback_that_takes_long_keeps_its_finished_points(jobs):
    kw = dict(initial=3000, step=1000, points=6, trials=40, experiment_max_iterations=200, streams="per-trial",
              seed=4)
    halted = []

    def halt(done, total):
        # Halts in the first report after some trials, once the workers
        # have gone on while it lasted: what they were handed then finishes.
        if done > 0 and not halted:
            halted.append(workers_go_on(5))
            raise KeyboardInterrupt
    with pytest.raises(lexidrift.Interrupted) as stopped:
        lexidrift.experiment("population", jobs=jobs, progress=halt, **kw)
    assert halted == [True]
    got = stopped.value.result
    assert (got.complete, got.end) == (False, "interrupted")
    assert str(stopped.value) == "experiment interrupted; %d of 6 points finished" % len(got.value)
    whole = lexidrift.experiment("population", **kw)
    n = len(got.value)
    np.testing.assert_array_equal(got.value, whole.value[:n])
    np.testing.assert_array_equal(got.convergence, whole.convergence[:n])


@pytest.mark.parametrize("bounds, message", [
    (["--initial", "10", "--step", "50", "--points", "3"],
     "10 agents leave cells of a 10 x 10 lattice without an agent (it needs 100, one a cell)"),
    (["--initial", "100", "--step", "5", "--points", "2"], "105 agents do not fit a 10 x 10 lattice (at most 100"),
])
def test_a_population_sweep_a_lattice_cannot_hold_is_refused(bounds, message):
    # A lattice holds one agent a cell: the sweep is refused before it
    # starts, in the same words as the command line's, with the keyword.
    args = ["--parameter", "population", "--network", "lattice", "--lattice-width", "10", "--lattice-height", "10",
            *bounds, "--trials", "1", "--experiment-max-iterations", "10"]
    refused = cli_error("experiment", *args)
    assert refused.startswith("--parameter population: " + message), refused
    with pytest.raises(ValueError) as caught:
        lexidrift.experiment(**call_arguments(args))
    assert str(caught.value) == "parameter population: " + refused[len("--parameter population: "):]


def test_result_fields_and_dict():
    r = lexidrift.experiment("population", initial=20, step=30, points=3, trials=1, experiment_max_iterations=10)
    d = r.as_dict()
    assert type(d) is dict and d["value"] is r.value
    assert set(d) == {"parameter", "complete", "end", "error", "title", "value", "convergence", "initial", "step",
                      "points", "streams", "starting_seed", "final_seed", "settings"}
    assert r.value.dtype == np.int32 and r.convergence.dtype == np.float64
    a = lexidrift.experiment(trials=1, experiment_max_iterations=5, population=20)
    assert {"iteration", "average", "percent", "population", "convergence_point", "final_percent"} <= set(
        a.as_dict())
    assert not hasattr(a, "value") and not hasattr(r, "average")


GOLDEN_GENERATED = [("gen-seed0.json", 0), ("gen-startup.json", None)]


@pytest.mark.parametrize("name, seed", GOLDEN_GENERATED)
def test_golden_generator(name, seed):
    golden = json.loads(read_fixture(name))
    g = lexidrift.generate(seed=seed)
    assert g.document == golden["document"].encode("latin-1")
    assert g.model == golden["model"].encode("latin-1")
    assert g.final_seed == golden["final_seed"]
    assert g.starting_seed == (lexidrift.DEFAULT_SEED if seed is None else seed)


@pytest.mark.parametrize("args", [
    ["--seed", "123", "--search-space-size", "2000", "--model-size", "60"],
    ["--model-instantiation", "1", "--noise-level", "0", "--noise-frequency", "1", "--seed", "0xFFFFFFFF"],
    ["--search-space-size", "1", "--model-size", "1"],
    ["--search-space-size", "50000", "--model-size", "1000", "--noise-frequency", "0.05"],
])
def test_generator_same_as_the_command_line(args):
    j = json.loads(cli("generate", *args, "--json").stdout)
    g = lexidrift.generate(**call_arguments(args))
    assert (g.document, g.model) == (j["document"].encode("latin-1"), j["model"].encode("latin-1"))
    assert (g.starting_seed, g.final_seed) == (j["seed"], j["final_seed"])


@pytest.mark.parametrize("args, kept", [
    (["--seed", "0"], None),
    (["--seed", "4", "--model-size", "20", "--search-space-size", "1000", "--target-kept", "13"], 13),
    (["--seed", "4", "--model-size", "6", "--noise-frequency", "0.5", "--target-kept", "0"], 0),
])
def test_generator_reports_its_blocks_as_the_command_line(args, kept, tmp_path):
    truth = tmp_path / "truth.json"
    j = json.loads(cli("generate", *args, "--json", "--truth-out", str(truth)).stdout)
    t = json.loads(truth.read_text())
    g = lexidrift.generate(**call_arguments(args))
    assert (g.document, g.model) == (j["document"].encode("latin-1"), j["model"].encode("latin-1"))
    # The letters each block keeps, counted here in the text itself.
    doc, model = g.document, g.model
    def counted(p):
        return sum(doc[p - 1 + i] == model[i] for i in range(len(model)))
    assert g.target_position == len(doc) - len(model) + 1 == t["target"]["position"]
    assert g.target_kept == counted(g.target_position) == t["target"]["kept"]
    assert g.target_letters == doc[g.target_position - 1:][:len(model)]
    if kept is not None:
        assert g.target_kept == kept
    assert g.distractor_positions == [d["position"] for d in t["distractors"]]
    assert g.distractor_kept == [counted(p) for p in g.distractor_positions] == [d["kept"] for d in t["distractors"]]
    assert len(g.distractor_positions) > 0


@pytest.mark.parametrize("kw, message", [
    ({"model_size": 5, "target_kept": 6}, "target_kept"),
    ({"target_kept": -1}, "target_kept"),
])
def test_generator_refuses_a_kept_count_outside_the_model(kw, message):
    with pytest.raises(ValueError, match=message):
        lexidrift.generate(**kw)


# Two-sided 95 % quantiles of Student's t from a printed table.
T975 = {2: 4.302652729911275, 3: 3.182446305284263}

KEEP_CASES = [
    ("population sweep, per-trial", "population",
     dict(initial=50, step=50, points=3, trials=4, experiment_max_iterations=60, search_space_size=300,
          streams="per-trial", jobs=2)),
    ("average activity, sequential", "average-activity",
     dict(trials=3, experiment_max_iterations=40, population=80, noise_tolerance=10)),
]


@pytest.mark.parametrize("name,parameter,settings", KEEP_CASES, ids=[c[0] for c in KEEP_CASES])
def test_keep_trials_is_the_command_lines_trials_and_their_spread(tmp_path, name, parameter, settings):
    result = lexidrift.experiment(parameter, seed=7, keep_trials=True, **settings)
    flags = []
    for key, value in settings.items():
        flags += ["--" + key.replace("_", "-"), str(value)]
    trials_file = tmp_path / "trials.csv"
    done = cli("experiment", "--parameter", parameter, "--seed", "7", *flags, "--output", tmp_path / "t.csv",
               "--trials-output", trials_file)
    assert done.returncode == 0, done.stderr
    rows = data_rows(trials_file.read_text())
    trials = result.trials
    assert len(rows) == len(trials["point"]) > 0
    for i, row in enumerate(rows):
        assert int(row["point"]) == trials["point"][i]
        assert int(row["trial"]) == trials["trial"][i]
        assert int(row["trial_seed"]) == trials["trial_seed"][i]
        assert (row["converged"] == "yes") == bool(trials["converged"][i])
        if row["convergence"]:
            assert int(row["convergence"]) == trials["convergence"][i]
        else:
            assert np.isnan(trials["convergence"][i])
        assert float(row["final_level"]) == trials["final_level"][i]

    summary = result.summary
    for p in np.unique(trials["point"]):
        levels = trials["final_level"][trials["point"] == p]
        n = len(levels)
        assert summary["level_n"][p] == n
        assert summary["level_mean"][p] == pytest.approx(np.mean(levels), abs=1e-15)
        assert summary["level_sd"][p] == pytest.approx(np.std(levels, ddof=1), rel=1e-12)
        assert summary["level_se"][p] == pytest.approx(np.std(levels, ddof=1) / np.sqrt(n), rel=1e-12)
        half = T975[n - 1] * np.std(levels, ddof=1) / np.sqrt(n)
        assert summary["level_ci_low"][p] == pytest.approx(np.mean(levels) - half, rel=1e-9)
        assert summary["level_ci_high"][p] == pytest.approx(np.mean(levels) + half, rel=1e-9)
        q1, median, q3 = np.percentile(levels, [25, 50, 75])
        assert (summary["level_q1"][p], summary["level_median"][p], summary["level_q3"][p]) == \
            pytest.approx((q1, median, q3), rel=1e-12)
        converged = trials["converged"][trials["point"] == p]
        assert summary["not_converged"][p] == np.count_nonzero(~converged)
        assert summary["convergence_n"][p] == np.count_nonzero(converged)


def test_without_keep_trials_there_are_no_trials():
    result = lexidrift.experiment(trials=2, experiment_max_iterations=10, population=40, seed=1)
    assert not hasattr(result, "trials") and not hasattr(result, "summary")


def test_keep_trials_gives_each_points_generated_target_as_the_spread_table():
    args = ["--parameter", "model-instantiation", "--initial", "35", "--step", "30", "--points", "3",
            "--model-size", "7", "--trials", "2", "--experiment-max-iterations", "5", "--search-space-size", "140",
            "--seed", "4"]
    done = cli("experiment", *args, "--spread")
    assert done.returncode == 0, done.stderr
    rows = data_rows(done.stdout)
    s = lexidrift.experiment(**call_arguments(args), keep_trials=True).summary
    np.testing.assert_array_equal(s["target_position"], column(rows, "target_position"))
    np.testing.assert_array_equal(s["target_kept"], column(rows, "target_kept"))
    np.testing.assert_array_equal(s["target_quality"], column(rows, "target_quality", float))
    # The realised share of the 7 letters, not the nominal 0.35, 0.65, 0.95.
    np.testing.assert_array_equal(s["target_quality"], s["target_kept"] / 7)
    assert (s["target_quality"] != [0.35, 0.65, 0.95]).all()
    given = lexidrift.experiment("population", document=b"abcabcabc", search=b"abc", points=2, trials=1,
                                 experiment_max_iterations=5, keep_trials=True).summary
    assert given["target_position"].tolist() == [0, 0] and np.isnan(given["target_quality"]).all()
