#!/bin/sh
# The command line's steady state with each kernel set this processor runs:
# lexidrift-cli runs 10000 agents for 1000 and for 21000 iterations (the
# default generated document and search string, as the engine benchmark's
# FullyConnected/10000), and the difference of the two wall times per agent
# and iteration leaves start-up and the first iterations out. Each pair is
# run five times, alternating the sets, pinned; the median is printed.
# Usage: cli_steady_state.sh LEXIDRIFT-CLI [CPU]
set -eu
cli=$1 cpu=${2:-2}
now() { date +%s%N; }
run() {
    start=$(now)
    LEXIDRIFT_KERNELS=$1 taskset -c "$cpu" "$cli" run --population 10000 --termination continuous --limit "$2" \
        --seed 1 > /dev/null
    echo $(($(now) - start))
}
sets=$("$cli" --version | sed -n 2p | sed 's/.*runs //; s/)//; s/,//g')
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in 1 2 3 4 5; do
    for set in $sets; do
        short=$(run "$set" 1000)
        long=$(run "$set" 21000)
        echo "$set $((long - short))" >> "$results"
    done
done
for set in $sets; do
    grep "^$set " "$results" | cut -d' ' -f2 | sort -n | sed -n 3p |
        awk -v set="$set" '{ printf "lexidrift-cli steady state, 10000 agents, %s: %.3f ns per agent-iteration\n", set, $1 / (20000 * 10000) }'
done
