#!/bin/sh
# The Slurm recipe on a real one-node Slurm cluster (started by
# with-engines.sh slurm): an experiment in three shards as an array job and
# its merge job, whose output must be byte for byte that of one unsharded
# run; and a shard that fails, which must end the merge job, keep the output
# that was there and the other shards, and say how it is rerun, a rerun that
# must then give the whole output.
#
#   slurm_recipe_test.sh LEXIDRIFT-CLI SCRIPTS-FOLDER
set -eu
cli=$1 scripts=$2
recipe=$scripts/lexidrift-slurm.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-slurm-test.XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }

# Job states as Slurm's controller has them (not as the recipe reports them).
job_field() {
    scontrol show job -o "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
# Waits at most $2 seconds for job $1 to leave PENDING and RUNNING.
wait_job_ended() {
    i=0
    while :; do
        case $(job_field "$1" JobState) in
            PENDING|RUNNING|CONFIGURING|COMPLETING|SUSPENDED) ;;
            *) return 0 ;;
        esac
        i=$((i + 1))
        [ $i -le $(($2 * 10)) ] || return 1
        sleep 0.1
    done
}
# The job ids from the recipe's "submitted array job A (...) and merge job M".
submitted_ids() {
    sed -n 's/^submitted array job \([0-9]*\) .* merge job \([0-9]*\).*/\1 \2/p' "$1"
}

printf 'xx the cat sat xx the cot sat xx tha cat xx\n' > "$work/a document.txt"
set -- --parameter population --initial 20 --step 40 --points 3 --trials 5 --experiment-max-iterations 30 \
    --document "$work/a document.txt" --search "the cat" --seed 0x1234
"$cli" experiment --streams per-trial "$@" --output "$work/whole.csv"
grep -q '^# complete$' "$work/whole.csv" || fail "the unsharded run did not complete"

# 1. Three shards and their merge, submitted from the folder of the output
# (relative -d and -o).
(cd "$work" && "$recipe" submit -n 3 -d shards -o merged.csv -c "$cli" -- "$@") > "$work/submit.out" 2>&1 ||
    { cat "$work/submit.out" >&2; fail "submitting three shards failed"; }
read -r array merge << EOF
$(submitted_ids "$work/submit.out")
EOF
[ -n "$merge" ] || fail "the recipe named no jobs: $(cat "$work/submit.out")"
wait_job_ended "$merge" 60 || fail "merge job $merge did not end: $(job_field "$merge" JobState) ($(job_field "$merge" Reason))"
[ "$(job_field "$merge" JobState)" = COMPLETED ] || fail "merge job $merge: $(job_field "$merge" JobState)"
cmp "$work/whole.csv" "$work/merged.csv" || fail "the merge of three Slurm shards differs from the unsharded run"
for k in 0 1 2; do
    [ "$(job_field "${array}_$k" JobState)" = COMPLETED ] || fail "shard $k: $(job_field "${array}_$k" JobState)"
    [ -s "$work/shards/shard-$k.txt" ] || fail "no shard-$k.txt"
done

# 2. Shard 1 fails once (the stand-in lexidrift-cli fails it while a mark
# exists); an earlier output is in place.
cat > "$work/flaky-cli" << EOF
#!/bin/sh
case " \$* " in
    *" --shard 1/3 "*) if [ -e "$work/break-once" ]; then rm -f "$work/break-once"; echo "shard 1 broke" >&2; exit 3; fi ;;
esac
exec "$cli" "\$@"
EOF
chmod +x "$work/flaky-cli"
touch "$work/break-once"
echo "an earlier output" > "$work/kept.csv"
"$recipe" submit -n 3 -d "$work/flaky" -o "$work/kept.csv" -c "$work/flaky-cli" -- "$@" > "$work/submit.out" 2>&1 ||
    { cat "$work/submit.out" >&2; fail "submitting failed"; }
read -r array merge << EOF
$(submitted_ids "$work/submit.out")
EOF
# Slurm leaves a job whose dependency can never be met pending for ever
# unless it was submitted to be cancelled then.
wait_job_ended "$merge" 30 ||
    fail "after shard 1 failed, merge job $merge is still $(job_field "$merge" JobState) ($(job_field "$merge" Reason))"
state="$(job_field "$merge" JobState) $(job_field "$merge" Reason)"
[ "$state" = "CANCELLED DependencyNeverSatisfied" ] || fail "the merge job ended '$state'"
wait_job_ended "${array}_0" 30 && wait_job_ended "${array}_2" 30 || fail "the other shards did not end"
[ "$(cat "$work/kept.csv")" = "an earlier output" ] || fail "the earlier output was changed"
[ -s "$work/flaky/shard-0.txt" ] && [ -s "$work/flaky/shard-2.txt" ] || fail "the other shards' files are missing"
[ ! -e "$work/flaky/shard-1.txt" ] || fail "the failed shard left a file"
log=$work/flaky/slurm-${array}_1.out
grep -q 'shard 1 broke' "$log" || fail "the failed shard's log lacks its error: $(cat "$log")"
grep -q '^lexidrift-slurm.sh: shard 1 of 3 failed (exit status 3)' "$log" || fail "the failed shard's log does not name it: $(cat "$log")"
rerun=$(sed -n '/^Rerun it/{n;s/^  //p;}' "$log")
[ -n "$rerun" ] || fail "the failed shard's log shows no command to rerun it: $(cat "$log")"

# 3. The rerun, as printed (waited for): only shard 1 again, then the merge.
(cd / && eval "$(echo "$rerun" | sed 's/ submit / submit -w /')") > "$work/rerun.out" 2>&1 || { cat "$work/rerun.out" >&2; fail "the rerun failed"; }
grep -q '^submitted array job [0-9]* (1 of 3 shards: 1)' "$work/rerun.out" ||
    fail "the rerun did not submit shard 1 alone: $(cat "$work/rerun.out")"
cmp "$work/whole.csv" "$work/kept.csv" || fail "after the rerun the merge differs from the unsharded run"

# 4. Waiting (-w) for a run whose shard fails: the recipe names the shard and
# fails; the merge job is gone.
touch "$work/break-once"
rm -rf "$work/flaky"/shard-*.txt
if "$recipe" submit -w -n 3 -d "$work/flaky" -o "$work/kept.csv" -c "$work/flaky-cli" -- "$@" > "$work/wait.out" 2>&1; then
    fail "a failed shard was reported as success: $(cat "$work/wait.out")"
fi
grep -q 'shard 1 of 3 failed' "$work/wait.out" || fail "the waiting recipe does not name the failed shard: $(cat "$work/wait.out")"
grep -q -e '-k 1 ' "$work/wait.out" || fail "the waiting recipe does not show the rerun: $(cat "$work/wait.out")"
cmp "$work/whole.csv" "$work/kept.csv" || fail "a failed run changed the output"
echo "Slurm recipe: three shards merged as one run; a failed shard cancels the merge and is rerun alone"
