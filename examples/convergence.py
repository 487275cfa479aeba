#!/usr/bin/python3
"""How fast a search settles as the population grows, for each recruitment mode.

A short population sweep per recruitment mode, each averaged over a few
trials, drawn with matplotlib into a PNG:

    PYTHONPATH=build/python /usr/bin/python3 examples/convergence.py convergence.png
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt

import lexidrift


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="convergence.png", help="PNG file to write")
    parser.add_argument("--trials", type=int, default=10, help="trials averaged per point")
    parser.add_argument("--points", type=int, default=10, help="populations swept")
    parser.add_argument("--seed", type=int, default=1, help="starting random state")
    args = parser.parse_args()

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for recruitment in ("passive", "active", "combination"):
        sweep = lexidrift.experiment("population", initial=250, step=500, points=args.points, trials=args.trials,
                                     experiment_max_iterations=100, recruitment=recruitment, seed=args.seed)
        ax.plot(sweep.value, sweep.convergence, marker="o", label=recruitment)
        print("%-12s" % recruitment, " ".join("%g" % c for c in sweep.convergence))
    ax.set_title(sweep.title[0])
    ax.set_xlabel("Agent population")
    ax.set_ylabel("Average convergence iterations")
    ax.legend(title="recruitment")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
