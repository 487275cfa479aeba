#!/usr/bin/python3
"""The cost of a Python call around the engine: the same 10000-agent,
1000-iteration run from Python (lexidrift.run) and through the C++ API
(run_api_bench), in alternating rounds so that both see the same machine.

    /usr/bin/python3 bench/python_overhead.py [BUILD_DIR] [--rounds N]

Prints the minimum and the median of each side and how much more the Python
call takes. The Python run returns its trace and agents as NumPy arrays; the
C++ runs keep nothing but the network, or the trace as well.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def cpp_runs(bench, repetitions):
    """Seconds per run of each benchmark: {name: [seconds, ...]}."""
    done = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
                           "--benchmark_report_aggregates_only=false"],
                          capture_output=True, text=True, check=True)
    report = json.loads(done.stdout)
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["name"].split("/")[0], []).append(b["real_time"] * unit[b["time_unit"]])
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build folder (default build)")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds (default 5)")
    parser.add_argument("--runs", type=int, default=3, help="runs per side and round (default 3)")
    args = parser.parse_args()

    sys.path.insert(0, os.path.join(args.build, "python"))
    import lexidrift

    bench = os.path.join(args.build, "bench", "run_api_bench")
    generated = lexidrift.generate(seed=0)
    call = dict(population=10000, termination="max-iterations", max_iterations=1000)

    python, cpp, cpp_trace = [], [], []
    for _ in range(args.rounds):
        runs = cpp_runs(bench, args.runs)
        cpp += runs["BM_RunThroughCppApi"]
        cpp_trace += runs["BM_RunThroughCppApiWithTrace"]
        for _ in range(args.runs):
            start = time.perf_counter()
            r = lexidrift.run(generated.document, generated.model, **call)
            python.append(time.perf_counter() - start)
            assert r.iterations == 1000

    print("10000 agents x 1000 iterations, %d runs per side" % len(python))
    print("%-26s %10s %12s" % ("", "min [ms]", "median [ms]"))
    for name, times in (("C++ API", cpp), ("C++ API, trace kept", cpp_trace), ("Python", python)):
        print("%-26s %10.1f %12.1f" % (name, min(times) * 1e3, statistics.median(times) * 1e3))
    for name, times in (("C++ API", cpp), ("C++ API, trace kept", cpp_trace)):
        print("Python against %-20s %+6.2f %% (min), %+6.2f %% (median)" % (
            name + ":", (min(python) / min(times) - 1) * 100,
            (statistics.median(python) / statistics.median(times) - 1) * 100))


if __name__ == "__main__":
    main()
