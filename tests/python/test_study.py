"""lexidrift.study and lexidrift.trial_seeds: the command line's study from
Python, the spread checked with NumPy, the passive steady state against the
theory, and designs refused as the command line refuses them."""

import csv
import io
import json
import math
import sys

import numpy as np
import pytest

import lexidrift
from conftest import cli, workers_go_on

SMALL = dict(trials=6, iterations=60, seed=5, search_space_size=300)
FACTORS = {"population": [200, 500], "recruitment": ["passive", "active", "combination"]}


def csv_rows(text):
    return list(csv.DictReader(io.StringIO("".join(l + "\n" for l in text.splitlines() if not l.startswith("#")))))


def test_records_equal_the_command_lines_and_any_jobs(tmp_path):
    one = lexidrift.study(FACTORS, **SMALL)
    every = lexidrift.study(FACTORS, jobs=0, **SMALL)
    for name in one.trials:
        np.testing.assert_array_equal(one.trials[name], every.trials[name])
    for name in one.cells:
        np.testing.assert_array_equal(one.cells[name], every.cells[name])
    trials = tmp_path / "trials.csv"
    p = cli("study", "--vary", "population=200,500", "--vary", "recruitment=passive,active,combination",
            "--trials", "6", "--iterations", "60", "--seed", "5", "--search-space-size", "300",
            "--jobs", "3", "--trials-output", trials)
    assert p.returncode == 0, p.stderr
    rows = csv_rows(trials.read_text())
    assert len(rows) == 36
    for i, row in enumerate(rows):
        assert int(row["trial_seed"]) == one.trials["trial_seed"][i]
        assert float(row["final_level"]) == one.trials["final_level"][i]
        assert (row["convergence"] or "nan") == ("nan" if not one.trials["converged"][i]
                                                 else str(int(one.trials["convergence"][i])))
    cells = csv_rows(p.stdout)
    for i, row in enumerate(cells):
        assert float(row["level_mean"]) == one.cells["level_mean"][i]
        assert row["recruitment"] == one.cells["recruitment"][i]
    # The seeds are the documented derivation, the one trial_seeds gives.
    np.testing.assert_array_equal(one.trials["trial_seed"][6:12], lexidrift.trial_seeds(5, 1, 6))
    assert one.settings["search-space-size"] == "300"


def test_json_records_hold_what_the_csv_rows_hold(tmp_path):
    # Everything a CSV row says, the JSON record says too: a script may
    # take either form. A given document has no target: null, not a number.
    for given in ([], ["--text", "the cat sat on the mat", "--search", "mat", "--watch-position", "20"]):
        study = ["study", "--vary", "population=50,200", "--trials", "3", "--iterations", "30", "--seed", "4",
                 "--search-space-size", "300", *given]
        csv_cells, csv_trials = tmp_path / "cells.csv", tmp_path / "trials.csv"
        js_cells, js_trials = tmp_path / "cells.json", tmp_path / "trials.json"
        for args in (["--output", csv_cells, "--trials-output", csv_trials],
                     ["--json", "--output", js_cells, "--trials-output", js_trials]):
            p = cli(*study, *args)
            assert p.returncode == 0, p.stderr
        cells = json.loads(js_cells.read_text())["cells"]
        rows = csv_rows(csv_cells.read_text())
        assert len(cells) == len(rows) == 2
        for cell, row in zip(cells, rows):
            for name in ("target_position", "target_kept", "agents", "trials"):
                assert cell[name] == (int(row[name]) if row[name] else None), name
        trials = json.loads(js_trials.read_text())["trials"]
        rows = csv_rows(csv_trials.read_text())
        assert len(trials) == len(rows) == 6
        for trial, row in zip(trials, rows):
            for name in ("trial_seed", "convergence", "target_found"):
                assert trial[name] == (int(row[name]) if row[name] else None), name
        assert any(row["target_found"] for row in rows)


def test_spread_against_numpy():
    r = lexidrift.study({"noise_level": [0.3, 0.6]}, trials=30, iterations=100, seed=11, population=300,
                        convergence="passage", passage_share=0.8)
    t_975_29 = 2.045229642132703  # Student's t, 29 degrees of freedom
    for c in range(2):
        levels = r.trials["final_level"][r.trials["cell"] == c]
        assert len(levels) == 30
        assert r.cells["level_mean"][c] == pytest.approx(levels.mean(), rel=1e-13)
        sd = levels.std(ddof=1)
        assert r.cells["level_sd"][c] == pytest.approx(sd, rel=1e-12)
        assert r.cells["level_se"][c] == pytest.approx(sd / math.sqrt(30), rel=1e-12)
        assert r.cells["level_ci_high"][c] == pytest.approx(levels.mean() + t_975_29 * sd / math.sqrt(30), rel=1e-12)
        q1, median, q3 = np.percentile(levels, [25, 50, 75])
        assert (r.cells["level_q1"][c], r.cells["level_median"][c], r.cells["level_q3"][c]) == pytest.approx(
            (q1, median, q3), rel=1e-13)
        times = r.trials["convergence"][r.trials["cell"] == c]
        done = times[~np.isnan(times)]
        assert r.cells["not_converged"][c] == 30 - len(done)
        assert r.cells["convergence_n"][c] == len(done)
        assert r.cells["convergence_mean"][c] == pytest.approx(done.mean(), rel=1e-13)


def test_kept_curves_give_each_trials_level():
    r = lexidrift.study(FACTORS, keep_trials=True, **SMALL)
    assert r.largest_cluster.shape == (6, 6, 60)
    assert not r.largest_cluster.flags.writeable
    agents = r.cells["agents"]
    for i in range(len(r.trials["cell"])):
        c, t = r.trials["cell"][i], r.trials["trial"][i]
        tail = r.largest_cluster[c, t, 30:]  # the last half of 60 iterations
        assert r.trials["final_level"][i] == pytest.approx(tail.mean() / agents[c], rel=1e-14)
    assert (r.active_count >= r.largest_cluster).all()


def test_passive_steady_state_against_quality():
    # One agent at the target stays active with probability a = k/20; an
    # inactive one copies an active agent's hypothesis with probability p:
    # p = a (p + (1 - p) p) at the steady state, p = 2 - 1/a.
    r = lexidrift.study({"target_kept": range(11, 21)}, model_size=20, search_space_size=1000, noise_level=0,
                        noise_frequency=0, population=1000, trials=30, iterations=1000, jobs=0, seed=1)
    c = r.cells
    np.testing.assert_allclose(c["target_quality"], np.arange(11, 21) / 20)
    theory = 2 - 1 / c["target_quality"]
    inside = (c["level_ci_low"] <= theory) & (theory <= c["level_ci_high"])
    close = np.abs(c["level_mean"] - theory) <= 0.002
    assert (inside | close).all(), (c["level_mean"], theory)
    p = cli("study", "--vary", "target-kept=11:1:20", "--model-size", "20", "--search-space-size", "1000",
            "--noise-level", "0", "--noise-frequency", "0", "--population", "1000", "--trials", "30",
            "--iterations", "1000", "--jobs", "0", "--seed", "1")
    assert [float(row["level_mean"]) for row in csv_rows(p.stdout)] == list(c["level_mean"])


def test_to_pandas_with_and_without_pandas(monkeypatch):
    r = lexidrift.study(FACTORS, **SMALL)
    pd = pytest.importorskip("pandas")
    frame = r.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame["recruitment"][:3]) == ["passive", "active", "combination"]
    assert len(r.to_pandas("trials")) == 36
    monkeypatch.setitem(sys.modules, "pandas", None)
    plain = r.to_pandas()
    assert isinstance(plain, dict) and isinstance(plain["level_mean"], np.ndarray)


@pytest.mark.parametrize("factors, settings, message", [
    ({"population": []}, {}, "vary population: the value list is empty"),
    ({"population": [10, 10]}, {}, "vary population: the value 10 is given twice"),
    ({"population": "1:1:40", "noise_level": "0:0.1:0.9"}, {"max_cells": 100},
     "max_cells: the design has 400 cells, more than the limit 100; give max_cells 400"),
    ({"population": "10:100:500"}, {"network": "lattice", "lattice_width": 20, "lattice_height": 20},
     "vary population: 10 agents leave cells of a 20 x 20 lattice without an agent"),
    ({}, {}, "vary: a study needs at least one factor"),
    ({"noise_level": [0.5]}, {"trials": 0}, "trials"),
    ({"noise_level": [0.5]}, {"trials": 100001}, "trials: '100001' is too large (at most 100000)"),
    ({"radius": [1, 3]}, {}, "vary radius: no cell is a lattice"),
    ({"model_instantiation": [0.5, 0.9]}, {"document": "the cat", "search": "at"},
     "vary model-instantiation: a given document (document or text) is not generated"),
])
def test_bad_designs_refused(factors, settings, message):
    with pytest.raises(ValueError) as refused:
        lexidrift.study(factors, **settings)
    assert message in str(refused.value)


def test_trials_past_the_windows_cap_up_to_the_studys_own():
    r = lexidrift.study({"population": [10]}, trials=10001, iterations=2, population=10,
                        search_space_size=50)
    assert r.trials_per_cell == 10001
    assert r.settings["trials"] == "10001"
    assert len(r.to_pandas("trials")["trial"]) == 10001


def test_factors_given_twice_and_unknown_keywords():
    with pytest.raises(ValueError, match="the factor is given twice"):
        lexidrift.study({"noise_level": [0.1], "noise-level": [0.2]})
    with pytest.raises(TypeError):
        lexidrift.study({"noise_level": [0.1]}, colour="red")


def test_a_callback_that_takes_long_does_not_hold_up_the_workers():
    # Long trials (their records fill a pipe in a few trials): the workers'
    # CPU time grows by a third of a second while a report lasts only if
    # their records are read meanwhile.
    kw = dict(trials=500, iterations=2000, seed=3)
    heard = []
    went_on = []

    def slow(done, total):
        if done > 0 and not went_on:
            went_on.append(workers_go_on(30))
        heard.append((done, total))
    r = lexidrift.study({"population": [100, 200]}, jobs=2, progress=slow, **kw)
    assert went_on == [True]
    alone = lexidrift.study({"population": [100, 200]}, **kw)
    for name in alone.trials:
        np.testing.assert_array_equal(r.trials[name], alone.trials[name])
    assert [d for d, _ in heard] == sorted(d for d, _ in heard)
    assert heard[-1] == (1000, 1000) and heard.count((1000, 1000)) == 1


def test_watch_position_in_a_given_document_is_each_trials_run():
    doc, search = b"the cat sat on the mat and the hat", b"hat"
    s = lexidrift.study({"population": [12, 30]}, document=doc, search=search, trials=3, iterations=40, seed=5,
                        watch_position=32)
    for cell, population, seed, found in zip(s.trials["cell"], s.cells["agents"][s.trials["cell"]],
                                             s.trials["trial_seed"], s.trials["target_found"]):
        r = lexidrift.run(doc, search, seed=int(seed), population=int(population), termination="max-iterations",
                          max_iterations=40, watch_position=32)
        assert found == (r.target_found or 0), (cell, seed)
    assert (s.trials["target_found"] > 0).any()
    with pytest.raises(ValueError, match="^watch_position target: a given document has no generated target"):
        lexidrift.study({"population": [12]}, document=doc, search=search, watch_position="target")


@pytest.mark.parametrize("jobs", [1, 3])
def test_kept_curves_count_the_watched_target_as_each_trials_run(jobs):
    # Generated documents: every trial's count of its cell's target, the run
    # of the trial's seed on that cell's document watching that position.
    s = lexidrift.study({"population": [15, 25]}, trials=2, iterations=30, search_space_size=120, seed=3,
                        keep_trials=True, jobs=jobs)
    assert s.target_cluster.shape == s.largest_cluster.shape == (2, 2, 30)
    doc, search = b"the cat sat on the mat and the hat", b"hat"
    g = lexidrift.study({"population": [12]}, document=doc, search=search, trials=2, iterations=25, seed=5,
                        keep_trials=True, jobs=jobs, watch_position=32)
    for t in range(2):
        seed = int(g.trials["trial_seed"][t])
        r = lexidrift.run(doc, search, seed=seed, population=12, termination="max-iterations", max_iterations=25,
                          watch_position=32)
        np.testing.assert_array_equal(g.target_cluster[0, t], r.trace["target_cluster"])
        np.testing.assert_array_equal(g.largest_cluster[0, t], r.trace["largest_cluster"])
    # The first nonzero count is target_found, in every cell and trial.
    for study in (s, g):
        for c in range(study.target_cluster.shape[0]):
            for t in range(study.target_cluster.shape[1]):
                held = np.flatnonzero(study.target_cluster[c, t] > 0)
                k = c * study.target_cluster.shape[1] + t
                assert study.trials["target_found"][k] == (held[0] + 1 if len(held) else 0)
    # Nothing watched: -1 throughout.
    none = lexidrift.study({"population": [12]}, document=doc, search=search, trials=1, iterations=5,
                           keep_trials=True)
    assert (none.target_cluster == -1).all()
