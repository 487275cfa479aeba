"""The engine works without the GIL, and Ctrl-C halts it as on the command
line, raising lexidrift.Interrupted with the partial result."""

import json
import os
import subprocess
import sys
import threading

import lexidrift
from conftest import cli, read_fixture

DOC500 = read_fixture("doc500.txt", "rb")


def test_other_threads_run_while_the_engine_works():
    # With a long switch interval a thread gets the GIL only when its holder
    # lets it go: the counter can advance during run() only if run() released
    # the GIL. The counter's thread blocks between steps, so it never keeps
    # the main thread waiting. A first call beforehand: pybind11 looks NumPy up
    # at its first array, and an import lets other threads run.
    lexidrift.run(DOC500, b"abcdefghij", population=10, limit=1)
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.wait(0.001):
            counted[0] += 1

    old = sys.getswitchinterval()
    sys.setswitchinterval(100)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        for _ in range(5):
            before = counted[0]
            lexidrift.run(DOC500, b"abcdefghij", population=10000, termination="max-iterations",
                          max_iterations=300)
            during = counted[0] - before
            if during:
                break
    finally:
        stop.set()
        sys.setswitchinterval(old)
        counter.join()
    assert during > 0


# Each scenario sends SIGINT to its own process once the main thread is inside
# the call. With a long switch interval the sender gets the GIL only when the
# call has let it go, so the signal arrives while the engine works.
CHILD = r"""
import json, os, signal, sys, threading
import lexidrift

sys.setswitchinterval(100)

def interrupted_call(call):
    inside = threading.Event()
    def send():
        inside.wait()
        os.kill(os.getpid(), signal.SIGINT)
    sender = threading.Thread(target=send)
    sender.start()
    inside.set()
    try:
        r = call()
        return {"returned": True, "end": r.end, "iterations": r.iterations}
    except lexidrift.Interrupted as e:
        got = {"raised": "Interrupted", "keyboard": isinstance(e, KeyboardInterrupt), "message": str(e)}
        for key in ("end", "complete", "iterations", "final_seed", "parameter"):
            if key in dir(e.result):
                got[key] = getattr(e.result, key)
        if "trace" in dir(e.result):
            got["trace_length"] = len(e.result.trace["iteration"])
        if "value" in dir(e.result):
            got["points_done"] = len(e.result.value)
        return got
    except Exception as e:
        return {"raised": type(e).__name__, "message": str(e)}
    finally:
        sender.join()

results = {}
results["run"] = interrupted_call(lambda: lexidrift.run(
    population=20000, termination="continuous", limit=10**9, seed=9))
results["experiment"] = interrupted_call(lambda: lexidrift.experiment(
    "population", initial=100, step=100, points=50, trials=10000, experiment_max_iterations=100, seed=3))

def raising(signum, frame):
    raise RuntimeError("custom handler")
signal.signal(signal.SIGINT, raising)
results["raising handler"] = interrupted_call(lambda: lexidrift.run(
    population=20000, termination="continuous", limit=10**9))

calls = []
signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
results["quiet handler"] = interrupted_call(lambda: lexidrift.run(
    population=2000, termination="continuous", limit=2000))
results["quiet handler"]["handler_calls"] = len(calls)
print(json.dumps(results))
"""


def test_ctrl_c_halts_runs_and_experiments():
    done = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    results = json.loads(done.stdout)

    run = results["run"]
    assert run["raised"] == "Interrupted" and run["keyboard"]
    assert run["end"] == "interrupted" and run["iterations"] >= 1
    assert run["trace_length"] == run["iterations"]
    assert run["message"] == "run halted after %d iterations" % run["iterations"]
    # What was finished is the very run that the command line makes when it
    # is halted at that iteration.
    same = json.loads(cli("run", "--population", "20000", "--termination", "continuous", "--seed", "9",
                          "--limit", run["iterations"], "--json").stdout)
    assert (same["iterations"], same["final_seed"]) == (run["iterations"], run["final_seed"])

    experiment = results["experiment"]
    assert experiment["raised"] == "Interrupted" and experiment["keyboard"]
    assert (experiment["complete"], experiment["end"], experiment["parameter"]) == (False, "interrupted",
                                                                                    "population")
    assert experiment["points_done"] < 50
    assert experiment["message"] == "experiment interrupted; %d of 50 points finished" % experiment["points_done"]

    # A handler of the user's own: its exception comes out as it is, and one
    # that does not raise lets the run go on to its end.
    assert results["raising handler"] == {"raised": "RuntimeError", "message": "custom handler"}
    quiet = results["quiet handler"]
    assert quiet["returned"] and (quiet["end"], quiet["iterations"], quiet["handler_calls"]) == ("limit", 2000, 1)
