"""lexidrift.run: draw for draw the command line's run, on the golden cases and
on a table of settings; the result's arrays and dict."""

import json
import pickle
import re
import subprocess
import threading
import tracemalloc

import numpy as np
import pytest

import lexidrift
from conftest import (CLI, call_arguments, cli, cli_run, column, command_args, comment_values, data_rows,
                      read_fixture)

TRACE_COLUMNS = ("iteration", "active_count", "largest_cluster", "cluster_count")
DOC500 = read_fixture("doc500.txt", "rb")


def assert_agents(result, agent_rows):
    np.testing.assert_array_equal(result.agents["hypothesis"], column(agent_rows, "hypothesis"))
    np.testing.assert_array_equal(result.agents["next_hypothesis"], column(agent_rows, "next_hypothesis"))
    np.testing.assert_array_equal(result.agents["active"], [a == 1 for a in column(agent_rows, "active")])


@pytest.mark.parametrize("name", ["full-passive", "full-active-free-weak", "lattice-combination-sensitive"])
def test_golden_runs(name):
    command, args = command_args(name)
    assert command == "run"
    result = lexidrift.run(**call_arguments(args))

    golden = read_fixture(name + ".trace.csv")
    rows = data_rows(golden)
    for name_ in TRACE_COLUMNS:
        np.testing.assert_array_equal(result.trace[name_], column(rows, name_), err_msg=name_)
    assert_agents(result, data_rows(read_fixture(name + ".agents.csv")))
    summary = comment_values(golden)
    assert result.iterations == int(summary["iterations"])
    assert result.best_hypothesis == int(summary["best_hypothesis"])
    assert result.selection_start == int(summary["selection_start"])
    assert result.selection_length == int(summary["selection_length"])
    assert result.final_seed == int(summary["final_seed"])
    start = result.selection_start
    assert result.match == DOC500[start:start + result.selection_length]


# Command lines run both ways. Documents are fixtures or literal texts;
# without one the search space is generated with the settings.
CLI_CASES = {
    "defaults, generated": [],
    "max-iterations": ["--document", "doc500.txt", "--search", "abcdefghij", "--population", "300",
                       "--termination", "max-iterations", "--max-iterations", "25"],
    "lattice, active, context free": ["--document", "doc500.txt", "--search", "abcdefghij", "--network", "lattice",
                                      "--lattice-width", "20", "--lattice-height", "15", "--radius", "3",
                                      "--recruitment", "active", "--context", "free", "--limit", "80"],
    "combination, sensitive, weak": ["--document", "doc500.txt", "--search", "abcdefghij", "--population", "400",
                                     "--recruitment", "combination", "--context", "sensitive", "--halting", "weak",
                                     "--limit", "120"],
    "manual steady state": ["--document", "doc500.txt", "--search", "abcdefghij", "--population", "200",
                            "--termination", "steady-state", "--threshold", "20", "--steady-state", "40",
                            "--noise-tolerance", "5", "--limit", "400"],
    "continuous, generated": ["--termination", "continuous", "--limit", "60", "--population", "250"],
    "generator settings, hex seed": ["--seed", "0x1F", "--search-space-size", "2000", "--model-size", "20",
                                     "--model-instantiation", "0.9", "--noise-level", "0.3",
                                     "--noise-frequency", "0.5", "--population", "500", "--limit", "100"],
    "generated, own search string": ["--search", "abcxyz", "--population", "300", "--limit", "50", "--seed", "99"],
    "match over the start": ["--text", "bcdefghijxxxxxxxx", "--search", "abcdefghij", "--population", "50",
                             "--limit", "30"],
    "no agent active": ["--text", "zzzz", "--search", "ab", "--population", "50", "--limit", "15"],
    "one agent": ["--document", "doc500.txt", "--search", "abcdefghij", "--population", "1", "--limit", "20"],
    "small lattice, weak autodetect": ["--text", "the cat sat on the mat with the hat", "--search", "the hat",
                                       "--network", "lattice", "--lattice-width", "10", "--lattice-height", "10",
                                       "--halting", "weak", "--seed", "4242"],
}


def assert_same_run(result, summary, trace_rows, agent_rows):
    # One name for each end on both sides; a Python run halted by Ctrl-C
    # raises instead of returning.
    assert result.end == summary["end"]
    for key in ("iterations", "best_hypothesis", "selection_start", "selection_length", "largest_cluster",
                "cluster_count", "active_count", "population", "starting_seed", "final_seed"):
        assert getattr(result, key) == summary[key], key
    expected_match = summary["match"]
    assert result.match == (None if expected_match is None else expected_match.encode("latin-1"))
    for name in TRACE_COLUMNS:
        np.testing.assert_array_equal(result.trace[name], column(trace_rows, name), err_msg=name)
    np.testing.assert_array_equal(result.trace["activity_percent"], column(trace_rows, "activity_percent", float))
    assert_agents(result, agent_rows)


@pytest.mark.parametrize("args", CLI_CASES.values(), ids=CLI_CASES.keys())
def test_same_as_the_command_line(args, tmp_path):
    summary, trace_rows, agent_rows = cli_run(args, tmp_path)
    result = lexidrift.run(**call_arguments(args))
    assert_same_run(result, summary, trace_rows, agent_rows)


def test_ends_and_missing_match():
    assert lexidrift.run(DOC500, "abcdefghij", population=300).end == "converged"
    assert lexidrift.run(DOC500, "abcdefghij", population=300, termination="max-iterations",
                         max_iterations=5).end == "max-iterations"
    halted = lexidrift.run(DOC500, "abcdefghij", population=300, limit=3)
    assert (halted.end, halted.iterations) == ("limit", 3)
    none = lexidrift.run("zzzz", "ab", population=20, limit=5)
    assert none.best_hypothesis is none.selection_start is none.selection_length is none.match is None


def test_latin1_str_bytes_and_command_line_alike(tmp_path):
    text = "caf\u00e9 na\u00efve \u00e9t\u00e9, l'\u00e9t\u00e9 caf\u00e9 \u00e0 l'\u00e9t\u00e9"
    path = tmp_path / "latin1.txt"
    path.write_bytes(text.encode("latin-1"))
    settings = dict(population=120, limit=60, seed=5)
    as_str = lexidrift.run(text, "l'\u00e9t\u00e9", **settings)
    as_bytes = lexidrift.run(bytearray(text.encode("latin-1")), "l'\u00e9t\u00e9".encode("latin-1"), **settings)
    summary, trace_rows, agent_rows = cli_run(
        ["--document", str(path), "--search", "l'\u00e9t\u00e9".encode("latin-1"), "--population", "120",
         "--limit", "60", "--seed", "5"], tmp_path)
    assert_same_run(as_str, summary, trace_rows, agent_rows)
    assert_same_run(as_bytes, summary, trace_rows, agent_rows)
    assert as_str.match == "l'\u00e9t\u00e9".encode("latin-1")


@pytest.mark.parametrize("document, search, where", [
    ("price: 5\u20ac", "5", "document: the character U+20AC at position 8"),
    ("abc", "\u0101", "search: the character U+0101 at position 0"),
])
def test_characters_outside_latin1_refused(document, search, where):
    with pytest.raises(ValueError, match="^" + re.escape(where + " is not Latin-1")):
        lexidrift.run(document, search, population=10, limit=1)


def test_result_arrays_and_dict():
    r = lexidrift.run(DOC500, b"abcdefghij", population=700, termination="max-iterations", max_iterations=30)
    dtypes = {"iteration": np.int32, "active_count": np.int32, "activity_percent": np.float64,
              "largest_cluster": np.int32, "cluster_count": np.int32}
    assert {k: v.dtype for k, v in r.trace.items()} == {k: np.dtype(v) for k, v in dtypes.items()}
    assert all(len(a) == r.iterations == 30 for a in r.trace.values())
    assert [(k, v.dtype, len(v)) for k, v in r.agents.items()] == [
        ("hypothesis", np.int32, 700), ("next_hypothesis", np.int32, 700), ("active", np.bool_, 700)]
    assert r.active_count == r.agents["active"].sum() == r.trace["active_count"][-1]
    with pytest.raises(ValueError):
        r.trace["iteration"][0] = 5
    with pytest.raises(AttributeError):
        r.iterations = 3

    d = r.as_dict()
    assert type(d) is dict and type(d["trace"]) is dict and type(d["agents"]) is dict
    assert set(d) == {"iterations", "end", "best_hypothesis", "selection_start", "selection_length", "match",
                      "largest_cluster", "cluster_count", "active_count", "population", "starting_seed",
                      "final_seed", "error", "watch_position", "target_found", "trace", "agents", "settings"}
    assert d["trace"]["iteration"] is r.trace["iteration"]
    assert d["agents"]["hypothesis"] is r.agents["hypothesis"]
    assert d["match"] == r.match and d["final_seed"] == r.final_seed
    assert "as_dict" in dir(r) and "trace" in dir(r)
    assert "end='max-iterations'" in repr(r)

    copy = pickle.loads(pickle.dumps(r))
    assert type(copy) is type(r) and copy.final_seed == r.final_seed and copy.match == r.match
    np.testing.assert_array_equal(copy.trace["largest_cluster"], r.trace["largest_cluster"])
    np.testing.assert_array_equal(copy.agents["active"], r.agents["active"])


def test_version_and_default_seed_are_the_command_line_s():
    assert subprocess.run([CLI, "--version"], capture_output=True, text=True).stdout.splitlines()[0].split() == [
        "lexidrift-cli", lexidrift.__version__]
    summary = json.loads(cli("run", "--text", "ab", "--search", "a", "--population", "1", "--limit", "1",
                             "--json").stdout)
    assert lexidrift.run("ab", "a", population=1, limit=1).starting_seed == lexidrift.DEFAULT_SEED == summary[
        "starting_seed"]


def test_a_kernel_set_that_cannot_run_is_refused_at_import():
    import os
    import sys
    env = dict(os.environ, LEXIDRIFT_KERNELS="sse9")
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    r = subprocess.run([sys.executable, "-c", "import lexidrift"], capture_output=True, text=True, env=env)
    assert r.returncode != 0
    assert "LEXIDRIFT_KERNELS=sse9: no such kernel set (this one runs: " in r.stderr
    env["LEXIDRIFT_KERNELS"] = "portable"
    r = subprocess.run([sys.executable, "-c", "import lexidrift; print(lexidrift.run('abcab', 'ab', population=50, "
                        "limit=5).final_seed)"], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert int(r.stdout) == lexidrift.run("abcab", "ab", population=50, limit=5).final_seed


def test_large_runs_cost_only_their_arrays():
    # No Python object per agent or per iteration: what Python allocates for
    # 32768 agents and 1000 iterations is a few small objects, not the
    # hundreds of thousands of numbers that the arrays hold.
    tracemalloc.start()
    try:
        r = lexidrift.run(DOC500, b"abcdefghij", population=32768, termination="max-iterations",
                          max_iterations=1000)
        d = r.as_dict()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert r.iterations == 1000 and len(d["agents"]["active"]) == 32768
    held = sum(a.nbytes for a in r.trace.values()) + sum(a.nbytes for a in r.agents.values())
    assert held == 1000 * (4 * 4 + 8) + 32768 * (4 + 4 + 1)
    assert peak < 64 * 1024, peak


def test_concurrent_runs_draw_as_if_one_after_the_other():
    # Runs in threads at the same time each draw from a source of their own:
    # a shared one would interleave their draws.
    calls = [dict(document=DOC500, search=b"abcdefghij", population=10000, limit=80, seed=s) for s in (1, 2, 3, 4)]
    alone = [lexidrift.run(**c) for c in calls]
    together = [None] * len(calls)
    start = threading.Barrier(len(calls))

    def work(i):
        start.wait()
        together[i] = lexidrift.run(**calls[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert a.final_seed == b.final_seed
        np.testing.assert_array_equal(a.agents["hypothesis"], b.agents["hypothesis"])


WATCH_CASES = {
    "a position of a given document": ["--document", "doc500.txt", "--search", "abcdefghij", "--population", "300",
                                       "--seed", "4", "--limit", "40", "--watch-position", "491"],
    "the generated target, found late": ["--seed", "3", "--population", "20", "--limit", "60",
                                         "--watch-position", "target"],
    "a lattice, a position never held": ["--text", "abcabcabcabc", "--search", "abc", "--network", "lattice",
                                         "--lattice-width", "2", "--lattice-height", "2", "--seed", "9",
                                         "--termination", "max-iterations", "--max-iterations", "5",
                                         "--watch-position", "12"],
}


@pytest.mark.parametrize("args", WATCH_CASES.values(), ids=WATCH_CASES.keys())
def test_watch_position_is_the_command_lines_column_and_changes_nothing(args, tmp_path):
    j, trace_rows, agent_rows = cli_run(args, tmp_path)
    where = args.index("--watch-position")
    watch = args[where + 1]
    r = lexidrift.run(**call_arguments(args[:where] + args[where + 2:]),
                      watch_position=watch if watch == "target" else int(watch))
    assert r.watch_position == j["watch_position"]
    assert r.target_found == j["target_found"]
    np.testing.assert_array_equal(r.trace["target_cluster"], column(trace_rows, "target_cluster"))
    assert r.trace["target_cluster"].dtype == np.int32
    # The agents at the end, counted by NumPy, are the last count.
    assert r.trace["target_cluster"][-1] == np.count_nonzero(r.agents["hypothesis"] == r.watch_position)
    held = np.flatnonzero(r.trace["target_cluster"] > 0)
    assert r.target_found == (int(r.trace["iteration"][held[0]]) if len(held) else None)
    # The same run as without the watch, draw for draw.
    plain = lexidrift.run(**call_arguments(args[:where] + args[where + 2:]))
    assert (plain.watch_position, plain.target_found) == (None, None)
    assert "target_cluster" not in plain.trace
    for field in ("iterations", "end", "best_hypothesis", "match", "largest_cluster", "final_seed"):
        assert getattr(plain, field) == getattr(r, field), field
    for name in plain.trace:
        np.testing.assert_array_equal(plain.trace[name], r.trace[name], err_msg=name)
    for name in plain.agents:
        np.testing.assert_array_equal(plain.agents[name], r.agents[name], err_msg=name)


@pytest.mark.parametrize("kw, error, message", [
    (dict(watch_position="first"), ValueError, "^watch_position: a position"),
    (dict(watch_position=True), TypeError, "^watch_position: a position"),
    (dict(watch_position=2.0), TypeError, "^watch_position: a position"),
    (dict(watch_position=0), ValueError, "^watch_position: 0 is not a position"),
    (dict(document=b"abcabc", search=b"abc", watch_position=7),
     ValueError, r"^watch_position: 7 is not a position of the document \(1 to 6\)$"),
    (dict(document=b"abcabc", search=b"abc", watch_position="target"),
     ValueError, "^watch_position target: a given document has no generated target; give a position$"),
])
def test_watch_position_refusals(kw, error, message):
    with pytest.raises(error, match=message):
        lexidrift.run(limit=3, **kw)
