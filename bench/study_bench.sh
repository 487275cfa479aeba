#!/bin/sh
# A three-factor study, 60 cells (population 1000 to 5000 x the three
# recruitment modes x four noise levels) of 50 trials of 200 iterations, in
# one process (--jobs 1) and on every core (--jobs 0), alternating, three
# rounds; each figure is the round with the shortest wall time. The two
# outputs must be the same bytes.
# Usage: study_bench.sh LEXIDRIFT-CLI
set -eu
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
now() { date +%s%N; }
study() {
    start=$(now)
    "$cli" study --vary population=1000:1000:5000 --vary recruitment=passive,active,combination \
        --vary noise-level=0.2,0.5,0.6,0.8 --trials 50 --iterations 200 --seed 3 --jobs "$1" \
        --output "$dir/study-$1.csv" --trials-output "$dir/trials-$1.csv" 2> /dev/null
    echo $(($(now) - start))
}
best1= best0=
for round in 1 2 3; do
    one=$(study 1)
    all=$(study 0)
    [ -z "$best1" ] || [ "$one" -lt "$best1" ] && best1=$one
    [ -z "$best0" ] || [ "$all" -lt "$best0" ] && best0=$all
done
cmp -s "$dir/study-1.csv" "$dir/study-0.csv" && cmp -s "$dir/trials-1.csv" "$dir/trials-0.csv" ||
    { echo "study_bench: --jobs 1 and --jobs 0 wrote different bytes" >&2; exit 1; }
awk -v one="$best1" -v all="$best0" -v cores="$(nproc)" 'BEGIN {
    printf "study, 60 cells x 50 trials x 200 iterations: --jobs 1 %.2f s, --jobs 0 %.2f s on %d cores (%.1fx), same bytes\n",
        one / 1e9, all / 1e9, cores, one / all }'
