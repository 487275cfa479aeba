#!/bin/sh
# The shard recipes end to end on this machine: GNU parallel's recipe (local
# jobs, and the ssh path with this machine as its host) and the Slurm array
# job, its submission run by a stand-in sbatch under GNU parallel. Each
# merged output must be byte for byte the output of one unsharded run.
#
#   shard_recipes_test.sh LEXIDRIFT-CLI SCRIPTS-FOLDER
set -eu
cli=$1 scripts=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-recipes.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A document whose name has a space, and a search string with one.
printf 'xx the cat sat xx the cot sat xx tha cat xx\n' > "$work/a document.txt"
set -- --parameter population --initial 20 --step 40 --points 3 --trials 5 --experiment-max-iterations 30 \
    --document "$work/a document.txt" --search "the cat" --seed 0x1234

"$cli" experiment --streams per-trial "$@" --output "$work/whole.csv"
grep -q '^# complete$' "$work/whole.csv" || fail "the unsharded run did not complete"

"$scripts/lexidrift-shards.sh" -n 4 -j 2 -d "$work/local" -o "$work/local.csv" -c "$cli" -- "$@"
cmp "$work/whole.csv" "$work/local.csv" || fail "GNU parallel, local: the merge differs from the unsharded run"
[ "$(ls "$work/local" | wc -l)" -eq 4 ] || fail "GNU parallel, local: not 4 shard files"

"$scripts/lexidrift-shards.sh" -n 3 -S 2/: -d "$work/hosts" -c "$cli" -- "$@" > "$work/hosts.csv"
cmp "$work/whole.csv" "$work/hosts.csv" || fail "GNU parallel, hosts: the merge differs from the unsharded run"

mkdir -p "$work/bin"
cp "$here/fake-sbatch" "$work/bin/sbatch"
chmod +x "$work/bin/sbatch"
export FAKE_SLURM_STATE="$work/slurm-state" FAKE_SLURM_LOG="$work/sbatch.log"
PATH="$work/bin:$PATH" "$scripts/lexidrift-slurm.sh" submit -n 5 -d "$work/slurm" -c "$cli" -s "--time=10" -- "$@"
cmp "$work/whole.csv" "$work/slurm/merged.csv" || fail "Slurm: the merge differs from the unsharded run"
grep -q -- '--array=0-4' "$FAKE_SLURM_LOG" || fail "Slurm: no array of 5 tasks submitted"
grep -q -- '--dependency=afterok:1000' "$FAKE_SLURM_LOG" || fail "Slurm: the merge does not wait for the array"

# A shard that fails: GNU parallel stops, nothing is merged, the recipe fails.
if "$scripts/lexidrift-shards.sh" -n 2 -d "$work/bad" -o "$work/bad.csv" -c "$cli" -- "$@" --population 0 2>"$work/bad.err"; then
    fail "a failing shard was not reported"
fi
[ ! -e "$work/bad.csv" ] || fail "a failing shard still gave a merged output"
grep -q 'this value should lie between 1 and 32768' "$work/bad.err" || fail "the shard's error was not shown"
# What the recipes run on, and the engines their tests start, are installed
# by `make deps` (a fresh machine has neither rsync nor sshd).
packages=$(sed -n '/^PACKAGES *:=/,/[^\\]$/p' "$scripts/../Makefile" | tr -d '\\' | sed 's/^PACKAGES *:=//')
for package in parallel rsync openssh-client openssh-server munge slurmctld slurmd slurm-client procps; do
    case " $(echo $packages) " in *" $package "*) ;; *) fail "the Makefile does not install $package" ;; esac
done
echo "shard recipes: GNU parallel (local, hosts) and Slurm merges equal the unsharded run"
