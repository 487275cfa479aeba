"""experiment --spread: each point's figures against NumPy over the trials the
command wrote, and Average Activity's per-iteration spread against NumPy over
the trials' curves."""

import csv
import io
import json

import numpy as np
import pytest

import lexidrift
from conftest import call_arguments, cli

# Two-sided 95 % quantiles of Student's t from a printed table.
T975 = {1: 12.706204736174707, 2: 4.302652729911275, 3: 3.182446305284263, 4: 2.7764451051977987, 5: 2.5705818366147395}

SWEEP = ["--parameter", "population", "--initial", "40", "--step", "60", "--points", "3", "--trials", "5",
         "--experiment-max-iterations", "40", "--search-space-size", "120", "--model-size", "4",
         "--noise-tolerance", "10", "--seed", "42"]


def csv_rows(text):
    return list(csv.DictReader(io.StringIO("".join(l + "\n" for l in text.splitlines() if not l.startswith("#")))))


def number(text):
    return float("nan") if text == "" else float(text)


def expect_spread(figure, values, prefix):
    """The eight figures of `prefix` in a row (a dict of texts) against NumPy."""
    values = np.asarray(values, dtype=float)
    n = len(values)
    if n == 0:
        assert all(figure(prefix + c) != figure(prefix + c) for c in ("mean", "median", "q1", "q3"))
        return
    assert figure(prefix + "mean") == pytest.approx(np.mean(values), rel=1e-12, abs=1e-15)
    q1, median, q3 = np.percentile(values, [25, 50, 75])
    assert (figure(prefix + "q1"), figure(prefix + "median"), figure(prefix + "q3")) == \
        pytest.approx((q1, median, q3), rel=1e-12, abs=1e-15)
    if n == 1:
        for c in ("sd", "se", "ci_low", "ci_high"):
            assert figure(prefix + c) != figure(prefix + c), c  # NaN: no spread of one value
        return
    sd = np.std(values, ddof=1)
    assert figure(prefix + "sd") == pytest.approx(sd, rel=1e-12, abs=1e-15)
    assert figure(prefix + "se") == pytest.approx(sd / np.sqrt(n), rel=1e-12, abs=1e-15)
    half = T975[n - 1] * sd / np.sqrt(n)
    assert figure(prefix + "ci_low") == pytest.approx(np.mean(values) - half, rel=1e-9, abs=1e-12)
    assert figure(prefix + "ci_high") == pytest.approx(np.mean(values) + half, rel=1e-9, abs=1e-12)


@pytest.mark.parametrize("streams", ["sequential", "per-trial"])
def test_sweep_spread_columns_against_numpy(tmp_path, streams):
    trials_path = tmp_path / "trials.csv"
    done = cli("experiment", *SWEEP, "--streams", streams, "--spread", "--trials-output", trials_path,
               "--output", tmp_path / "table.csv")
    assert done.returncode == 0, done.stderr
    table = csv_rows((tmp_path / "table.csv").read_text())
    trials = csv_rows(trials_path.read_text())
    assert [row["value"] for row in table] == ["40", "100", "160"]
    seen_not_converged = False
    for p, row in enumerate(table):
        mine = [t for t in trials if t["point"] == str(p)]
        assert len(mine) == 5 and row["trials"] == "5"
        expect_spread(lambda c: number(row[c]), [float(t["final_level"]) for t in mine], "level_")
        converged = [float(t["convergence"]) for t in mine if t["converged"] == "yes"]
        assert (int(row["converged"]), int(row["not_converged"])) == (len(converged), 5 - len(converged))
        seen_not_converged |= len(converged) < 5
        expect_spread(lambda c: number(row[c]), converged, "convergence_")
    # The fixture has points with trials that never converged.
    assert seen_not_converged

    # Python's summary is made by the same code: the same figures, exactly.
    summary = lexidrift.experiment(streams=streams, keep_trials=True, **call_arguments(SWEEP)).summary
    for p, row in enumerate(table):
        for name in ("level", "convergence"):
            for figure in ("mean", "sd", "se", "ci_low", "ci_high", "median", "q1", "q3"):
                column = name + "_" + figure
                assert summary[column][p] == pytest.approx(number(row[column]), nan_ok=True, rel=0, abs=0), column
        assert summary["not_converged"][p] == int(row["not_converged"])

    # The JSON output holds the same figures.
    done = cli("experiment", *SWEEP, "--streams", streams, "--spread", "--json")
    assert done.returncode == 0, done.stderr
    points = json.loads(done.stdout)["points"]
    for row, point in zip(table, points):
        spread = point["spread"]
        assert (spread["trials"], spread["converged"], spread["not_converged"]) == (
            int(row["trials"]), int(row["converged"]), int(row["not_converged"]))
        for name in ("level", "convergence"):
            for figure, value in spread[name].items():
                if figure == "n":
                    continue
                assert (value if value is not None else float("nan")) == pytest.approx(
                    number(row[name + "_" + figure]), nan_ok=True, rel=1e-15)


def flags_of(settings):
    flags = []
    for key, value in settings.items():
        flags += ["--" + key.replace("_", "-"), str(value)]
    return flags


CURVE_CASES = [
    ("average activity, worker processes", "average-activity",
     dict(trials=4, experiment_max_iterations=30, population=90, streams="per-trial", jobs=2)),
    ("average activity, sequential", "average-activity",
     dict(trials=3, experiment_max_iterations=24, population=70, recruitment="active")),
    ("population sweep, sequential", "population",
     dict(initial=40, step=60, points=3, trials=3, experiment_max_iterations=20, search_space_size=150)),
    ("model-size sweep on a lattice, per-trial in one process", "model-size",
     dict(initial=3, step=3, points=2, trials=2, experiment_max_iterations=16, network="lattice", lattice_width=10,
          lattice_height=8, population=80, streams="per-trial")),
]


@pytest.mark.parametrize("name,parameter,settings", CURVE_CASES, ids=[c[0] for c in CURVE_CASES])
def test_curves_are_the_trials_of_the_trials_file(tmp_path, name, parameter, settings):
    strong = lexidrift.experiment(parameter, seed=3, keep_trials=True, **settings)
    # The halting criterion only chooses which count is averaged: the same
    # draws, so that each side's other count is the other side's measure.
    weak = lexidrift.experiment(parameter, seed=3, keep_trials=True, halting="weak", **settings)
    points = settings.get("points", 1) if parameter != "average-activity" else 1
    shape = (points, settings["trials"], settings["experiment_max_iterations"])
    for r in (strong, weak):
        for curves in (r.largest_cluster, r.active_count):
            assert curves.shape == shape and curves.dtype == np.int32
            # A read-only view of the kept counts, the same one each time.
            assert not curves.flags.writeable and not curves.flags.owndata
            with pytest.raises(ValueError):
                curves[0, 0, 0] = 5
        assert r.largest_cluster is r.largest_cluster
        assert (r.active_count >= r.largest_cluster).all() and (r.largest_cluster >= 0).all()
    np.testing.assert_array_equal(strong.largest_cluster, weak.largest_cluster)
    np.testing.assert_array_equal(strong.active_count, weak.active_count)
    # The keeping changes no draw.
    assert strong.final_seed == lexidrift.experiment(parameter, seed=3, **settings).final_seed

    for r, halting, measure in ((strong, "strong", strong.largest_cluster), (weak, "weak", weak.active_count)):
        trials_file = tmp_path / ("trials-%s.csv" % halting)
        done = cli("experiment", "--parameter", parameter, "--seed", "3", "--halting", halting, *flags_of(settings),
                   "--spread", "--json", "--output", tmp_path / "table.json", "--trials-output", trials_file)
        assert done.returncode == 0, done.stderr
        rows = csv_rows(trials_file.read_text())
        table = json.loads((tmp_path / "table.json").read_text())
        # Seeds in the arrays' point and trial order.
        np.testing.assert_array_equal(r.trials["trial_seed"].reshape(shape[:2]),
                                      np.array([int(row["trial_seed"]) for row in rows]).reshape(shape[:2]))
        tail = shape[2] // 2
        for row in rows:
            p, t = int(row["point"]), int(row["trial"])
            population = int(row["value"]) if parameter == "population" else settings["population"]
            level = measure[p, t, shape[2] - tail:].mean() / population
            assert float(row["final_level"]) == pytest.approx(level, rel=1e-12, abs=1e-15)
        if parameter != "average-activity":
            continue
        # Average Activity: the table is the trials' mean curve; --spread
        # adds each iteration's sample standard deviation and n.
        curves = measure[0].astype(float)
        np.testing.assert_allclose([row["average"] for row in table["rows"]], curves.mean(axis=0), rtol=1e-13)
        np.testing.assert_allclose([row["sd"] for row in table["rows"]], curves.std(axis=0, ddof=1), rtol=1e-12,
                                   atol=1e-13)
        assert [row["n"] for row in table["rows"]] == [settings["trials"]] * shape[2]
        np.testing.assert_allclose(r.sd, curves.std(axis=0, ddof=1), rtol=1e-12, atol=1e-13)
        # The CSV table says the same.
        done = cli("experiment", "--parameter", parameter, "--seed", "3", "--halting", halting, *flags_of(settings),
                   "--spread")
        assert done.returncode == 0, done.stderr
        csv_table = csv_rows(done.stdout)
        np.testing.assert_allclose([float(row["sd"]) for row in csv_table], curves.std(axis=0, ddof=1), rtol=1e-12,
                                   atol=1e-13)
        assert [int(row["n"]) for row in csv_table] == [settings["trials"]] * shape[2]
        np.testing.assert_array_equal(r.n, [settings["trials"]] * shape[2])


def test_an_interrupted_experiment_marks_the_trials_it_did_not_run():
    def halt(done, total):
        if done >= 1:
            raise KeyboardInterrupt

    with pytest.raises(lexidrift.Interrupted) as stopped:
        lexidrift.experiment(trials=3, experiment_max_iterations=12, population=60, seed=5, keep_trials=True,
                             progress=halt)
    r = stopped.value.result
    assert r.largest_cluster.shape == (1, 3, 12)
    assert (r.largest_cluster[0, 0] >= 0).all() and (r.active_count[0, 0] >= 0).all()
    assert (r.largest_cluster[0, 1:] == -1).all() and (r.active_count[0, 1:] == -1).all()
    # The finished trial is the one trial of the same seed.
    one = lexidrift.experiment(trials=1, experiment_max_iterations=12, population=60, seed=5, keep_trials=True)
    np.testing.assert_array_equal(r.largest_cluster[0, 0], one.largest_cluster[0, 0])
    np.testing.assert_array_equal(r.n, [1] * 12)
