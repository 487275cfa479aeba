#!/usr/bin/python3
"""The cost of a Python call around the engine: the same 10000-agent,
1000-iteration run from Python (lexidrift.run) and through the C++ API
(run_api_bench), in alternating rounds so that both see the same machine.

    /usr/bin/python3 bench/python_overhead.py [BUILD_DIR] [--rounds N]

Prints the minimum and the median of each side and how much more the Python
call takes. The Python run returns its trace and agents as NumPy arrays; the
C++ run keeps nothing but the network.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def cpp_runs(bench, repetitions):
    done = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
                           "--benchmark_report_aggregates_only=false"],
                          capture_output=True, text=True, check=True)
    report = json.loads(done.stdout)
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return [b["real_time"] * unit[b["time_unit"]] for b in report["benchmarks"]
            if b.get("run_type") == "iteration"]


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

    python, cpp = [], []
    for _ in range(args.rounds):
        cpp += cpp_runs(bench, args.runs)
        for _ in range(args.runs):
            start = time.perf_counter()
            r = lexidrift.run(generated.document, generated.model, **call)
            python.append(time.perf_counter() - start)
            assert r.iterations == 1000

    print("10000 agents x 1000 iterations, %d runs per side" % len(python))
    print("%-10s %10s %10s" % ("", "min [ms]", "median [ms]"))
    for name, times in (("C++ API", cpp), ("Python", python)):
        print("%-10s %10.1f %10.1f" % (name, min(times) * 1e3, statistics.median(times) * 1e3))
    print("Python call overhead: %+.2f %% (min), %+.2f %% (median)" % (
        (min(python) / min(cpp) - 1) * 100, (statistics.median(python) / statistics.median(cpp) - 1) * 100))


if __name__ == "__main__":
    main()
