#!/usr/bin/python3
"""How fast a search settles as the population grows, for each recruitment mode.

A study over the population and the three recruitment modes, every trial
timed on its own (the first passage to 90 % of the trial's level), drawn
with matplotlib into a PNG: each mode's median convergence time, its
quartiles as a band.

    PYTHONPATH=build/python /usr/bin/python3 examples/convergence.py convergence.png
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt

import lexidrift

MODES = ("passive", "active", "combination")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="convergence.png", help="PNG file to write")
    parser.add_argument("--trials", type=int, default=20, help="trials per population and mode")
    parser.add_argument("--points", type=int, default=10, help="populations swept, from 250 in steps of 500")
    parser.add_argument("--seed", type=int, default=1, help="starting random state")
    args = parser.parse_args()

    populations = [250 + 500 * i for i in range(args.points)]
    study = lexidrift.study({"recruitment": list(MODES), "population": populations}, trials=args.trials,
                            iterations=100, convergence="passage", target_kept=7, jobs=0,
                            seed=args.seed)
    cells = study.cells
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for mode in MODES:
        mine = cells["recruitment"] == mode
        agents = cells["agents"][mine]
        median = cells["convergence_median"][mine]
        line, = ax.plot(agents, median, marker="o", label=mode)
        ax.fill_between(agents, cells["convergence_q1"][mine], cells["convergence_q3"][mine],
                        color=line.get_color(), alpha=0.2, linewidth=0)
        print("%-12s" % mode, " ".join("%g" % m for m in median))
    ax.set_title("Per-trial convergence: median and quartiles of %d trials" % args.trials)
    ax.set_xlabel("Agent population")
    ax.set_ylabel("Iterations to 90 % of the trial's level")
    ax.legend(title="recruitment")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
