"""lexidrift.run_many: many seeds at once, each run what lexidrift.run gives
with that seed, stacked in the order of the seeds whatever the thread count."""

import numpy as np
import pytest

import lexidrift
from conftest import read_fixture

DOC500 = read_fixture("doc500.txt", "rb")

# Runs of different lengths (padding shows), a given and a generated
# document, a lattice, a limit and a max-iterations run.
CASES = {
    "generated": dict(kwargs=dict(population=400), seeds=[1, 2, 3, 0x2A, "0x10"]),
    "given document": dict(kwargs=dict(document=DOC500, search=b"abcdefghij", population=2000,
                                       recruitment="active"), seeds=[5, 6, 7, 8]),
    "lattice, limit": dict(kwargs=dict(document=b"the cat sat on the mat with the hat", search=b"the hat",
                                       network="lattice", lattice_width=12, lattice_height=12, radius=2,
                                       limit=25), seeds=[77, 78, 79]),
    "max iterations": dict(kwargs=dict(population=300, termination="max-iterations", max_iterations=30),
                           seeds=[11, 12]),
}

SUMMARY = ["end", "iterations", "best_hypothesis", "selection_start", "selection_length", "match",
           "largest_cluster", "cluster_count", "active_count", "population", "final_seed", "error"]


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_each_run_is_the_single_run_with_its_seed(case):
    many = lexidrift.run_many(seeds=case["seeds"], jobs=3, **case["kwargs"])
    singles = [lexidrift.run(seed=s, **case["kwargs"]) for s in case["seeds"]]
    assert many.runs == len(singles)
    assert many.seeds.tolist() == [r.starting_seed for r in singles]
    width = max(len(r.trace["largest_cluster"]) for r in singles)
    for column in ("largest_cluster", "active_count"):
        assert many.trace[column].shape == (len(singles), width)
        assert many.trace[column].dtype == np.int32
    for i, single in enumerate(singles):
        n = len(single.trace["iteration"])
        assert many.lengths[i] == n
        for column in ("largest_cluster", "active_count"):
            row = many.trace[column][i]
            np.testing.assert_array_equal(row[:n], single.trace[column])
            assert (row[n:] == -1).all()
        for field in SUMMARY:
            value = getattr(many, field)[i]
            assert (value.item() if isinstance(value, np.generic) else value) == getattr(single, field), field


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_thread_count_changes_nothing(case):
    def plain(result):
        d = result.as_dict()
        d.pop("jobs")
        return {k: ({c: a.tolist() for c, a in v.items()} if isinstance(v, dict) and k == "trace" else
                    v.tolist() if isinstance(v, np.ndarray) else v) for k, v in d.items()}

    one = lexidrift.run_many(seeds=case["seeds"], jobs=1, **case["kwargs"])
    for jobs in (4, 0):
        assert plain(lexidrift.run_many(seeds=case["seeds"], jobs=jobs, **case["kwargs"])) == plain(one)


def test_result_carries_what_it_ran_with():
    r = lexidrift.run_many(b"xxabcdefghijxx", b"abcdefghij", seeds=np.array([3, 4], dtype=np.uint32), jobs=2,
                           limit=40, population="150", recruitment="active", noise_tolerance=1)
    # The command line's spellings and texts, as its header writes them.
    assert r.settings["population"] == "150"
    assert r.settings["recruitment"] == "active"
    assert r.settings["noise-tolerance"] == "1"
    assert r.settings["network"] == "full"
    assert (r.limit, r.document, r.search, r.jobs) == (40, b"xxabcdefghijxx", b"abcdefghij", 2)
    assert r.seeds.tolist() == [3, 4]


def test_no_seeds_gives_empty_stacks():
    r = lexidrift.run_many(seeds=[], jobs=4, population=100)
    assert r.runs == 0 and r.end == [] and r.lengths.shape == (0,)
    assert r.trace["largest_cluster"].shape == (0, 0)


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(seeds=None), TypeError, "seeds"),
    (dict(seeds=5), TypeError, "seeds"),
    (dict(seeds="12"), TypeError, "seeds"),
    (dict(seeds=[1, "zz"]), ValueError, "seed"),
    (dict(seeds=[1], jobs=-1), ValueError, "jobs"),
    (dict(seeds=[1], population=0), ValueError, "population"),
    (dict(seeds=[1], no_such_setting=1), TypeError, "no_such_setting"),
    (dict(seeds=[1], document=b"abc"), ValueError, "search is required"),
    (dict(seeds=[1], termination="continuous"), ValueError, "limit"),
])
def test_refused_before_any_run(kwargs, error, text):
    with pytest.raises(error, match=text):
        lexidrift.run_many(**kwargs)


def test_results_are_read_only_and_pickle():
    import pickle
    r = lexidrift.run_many(seeds=[1, 2], population=200)
    with pytest.raises(ValueError):
        r.trace["largest_cluster"][0, 0] = 5
    back = pickle.loads(pickle.dumps(r))
    np.testing.assert_array_equal(back.trace["active_count"], r.trace["active_count"])
    assert back.settings == r.settings


# SIGINT to the child's own process once its main thread is inside run_many;
# with a long switch interval the sender runs only once the call has let the
# GIL go, so the signal arrives while the runs work.
CHILD = r"""
import json, os, signal, sys, threading
import lexidrift

sys.setswitchinterval(100)

def interrupted(call):
    inside = threading.Event()
    def send():
        inside.wait()
        os.kill(os.getpid(), signal.SIGINT)
    sender = threading.Thread(target=send)
    sender.start()
    inside.set()
    try:
        call()
        return {"returned": True}
    except lexidrift.Interrupted as e:
        r = e.result
        return {"raised": "Interrupted", "keyboard": isinstance(e, KeyboardInterrupt), "message": str(e),
                "seeds": r.seeds.tolist(), "end": r.end, "iterations": r.iterations.tolist(),
                "lengths": r.lengths.tolist(), "final_seed": r.final_seed.tolist()}
    except Exception as e:
        return {"raised": type(e).__name__, "message": str(e)}
    finally:
        sender.join()

many = lambda: lexidrift.run_many(seeds=list(range(20, 32)), jobs=4, population=20000,
                                  termination="continuous", limit=10**9)
results = {"default": interrupted(many)}
def raising(signum, frame):
    raise RuntimeError("custom handler")
signal.signal(signal.SIGINT, raising)
results["raising handler"] = interrupted(many)
print(json.dumps(results))
"""


def test_ctrl_c_halts_the_runs_under_way():
    import json
    import os
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    results = json.loads(done.stdout)
    got = results["default"]
    assert got["raised"] == "Interrupted" and got["keyboard"]
    # Continuous runs never end by themselves: every run started was halted,
    # none after the halt was started, and they are the first seeds in order.
    started = len(got["seeds"])
    assert 1 <= started < 12 and got["seeds"] == list(range(20, 20 + started))
    assert got["end"] == ["interrupted"] * started
    assert got["lengths"] == got["iterations"]
    assert got["message"] == "run_many halted after 0 of 12 runs"
    # Each halted run is the run that stops at that iteration by itself.
    for seed, iterations, final in zip(got["seeds"], got["iterations"], got["final_seed"]):
        alone = lexidrift.run(seed=seed, population=20000, termination="continuous", limit=iterations)
        assert (alone.iterations, alone.final_seed) == (iterations, final)
    assert results["raising handler"] == {"raised": "RuntimeError", "message": "custom handler"}


@pytest.mark.parametrize("watch", ["target", 491])
def test_a_watched_position_is_each_single_runs(watch):
    seeds = [3, 4, 5]
    many = lexidrift.run_many(seeds=seeds, jobs=2, population=20, limit=60 if watch == "target" else 30,
                              watch_position=watch)
    singles = [lexidrift.run(seed=s, population=20, limit=60 if watch == "target" else 30, watch_position=watch)
               for s in seeds]
    assert many.watch_position == [r.watch_position for r in singles]
    assert many.target_found == [r.target_found for r in singles]
    assert many.trace["target_cluster"].dtype == np.int32
    for i, single in enumerate(singles):
        n = many.lengths[i]
        np.testing.assert_array_equal(many.trace["target_cluster"][i][:n], single.trace["target_cluster"])
        assert (many.trace["target_cluster"][i][n:] == -1).all()
    plain = lexidrift.run_many(seeds=seeds, population=20, limit=30)
    assert "target_cluster" not in plain.trace
    assert plain.watch_position == plain.target_found == [None] * 3
