#!/usr/bin/env python3
"""Two builds of engine_bench side by side: short processes alternating,
pinned to one core, one figure per case and build per round, and the ratio
of the two taken within the round.

A shared machine's speed drifts over seconds and minutes, by as much as a
factor of two, so figures from different minutes say little; the ratio of
two runs a few seconds apart keeps its meaning. Prints, per case, the median
of each build and the median of the per-round ratios baseline / this build
(above 1: this build is faster) with its quartiles.

Usage: compare_builds.py THIS_ENGINE_BENCH BASELINE_ENGINE_BENCH [--cpu N]
                         [--rounds R] [--filter REGEX] [--min-time SECONDS]
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(binary, cpu, pattern, min_time):
    out = subprocess.run(['taskset', '-c', cpu, binary, '--benchmark_filter=' + pattern,
                          '--benchmark_min_time=' + min_time, '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for b in json.loads(out)['benchmarks']:
        if 'ns_per_agent' in b and b.get('error_occurred') is not True:
            # The counter is reported in seconds per agent.
            figures[b['name']] = b['ns_per_agent'] * 1e9
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('this')
    p.add_argument('baseline')
    p.add_argument('--cpu', default='2')
    p.add_argument('--rounds', type=int, default=20)
    p.add_argument('--filter', default='/(avx512|avx2|portable)$')
    p.add_argument('--min-time', default='0.05')
    a = p.parse_args()
    this, base = {}, {}
    for r in range(a.rounds):
        # Which build goes first alternates, so neither always follows the other.
        first, second = (a.this, a.baseline) if r % 2 == 0 else (a.baseline, a.this)
        f1 = run(first, a.cpu, a.filter, a.min_time)
        f2 = run(second, a.cpu, a.filter, a.min_time)
        for name, value in (f1 if first == a.this else f2).items():
            this.setdefault(name, []).append(value)
        for name, value in (f2 if first == a.this else f1).items():
            base.setdefault(name, []).append(value)
        print(f'round {r + 1} of {a.rounds}', file=sys.stderr, end='\r')
    print(file=sys.stderr)
    print(f'{"ns per agent-iteration, median of " + str(a.rounds) + " rounds":52} {"this":>8} {"baseline":>9}'
          f' {"baseline/this":>14}  quartiles')
    for name in sorted(set(this) & set(base)):
        ratios = [b / t for t, b in zip(this[name], base[name])]
        q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
        print(f'{name:52} {statistics.median(this[name]):8.3f} {statistics.median(base[name]):9.3f}'
              f' {statistics.median(ratios):14.3f}  [{q[0]:.3f} {q[2]:.3f}]')


if __name__ == '__main__':
    main()
