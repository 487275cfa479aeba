#!/bin/sh
# The GNU parallel recipe over real ssh (started by with-engines.sh ssh):
# host alpha has folders of its own, as another machine; host beta sees this
# machine's folders, as over a shared home or NFS. Over each alone and with
# this machine beside it, the merge must be byte for byte that of one
# unsharded run, every shard file must stay in the shard folder and no
# working folder may stay on alpha. Without rsync the recipe must say so
# before it starts.
#
#   ssh_recipe_test.sh LEXIDRIFT-CLI SCRIPTS-FOLDER
set -eu
cli=$1 scripts=$2
recipe=$scripts/lexidrift-shards.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-ssh-test.XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }
on() { host=$1; shift; ssh -F "$LEXIDRIFT_SSH_CONFIG" "$host" "$@"; }

# The document where every host sees it, a space in its name.
document="$LEXIDRIFT_COMMON/a document.txt"
printf 'xx the cat sat xx the cot sat xx tha cat xx\n' > "$document"
set -- --parameter population --initial 20 --step 40 --points 3 --trials 5 --experiment-max-iterations 30 \
    --document "$document" --search "the cat" --seed 0x1234
"$cli" experiment --streams per-trial "$@" --output "$work/whole.csv"
grep -q '^# complete$' "$work/whole.csv" || fail "the unsharded run did not complete"

# Alpha really is another machine: it sees neither this folder's files nor
# this machine's GNU parallel folder.
on alpha test ! -e "$work/whole.csv" || fail "alpha sees this machine's scratch folder"
on beta test -e "$work/whole.csv" || fail "beta does not see this machine's scratch folder"

#      name           hosts               shards
for case in "alpha        2/alpha             2" \
            "alpha-local  1/alpha,1/:         3" \
            "beta         2/beta              2" \
            "beta-local   1/beta,1/:          3" \
            "both         1/alpha,1/beta,1/:  3"; do
    # shellcheck disable=SC2086
    set -- $case "$@"
    name=$1 hosts=$2 shards=$3
    shift 3
    "$recipe" -n "$shards" -S "$hosts" -d "$work/$name" -o "$work/$name.csv" -c "$cli" -- "$@" \
        > "$work/$name.out" 2>&1 || { cat "$work/$name.out" >&2; fail "$name ($hosts): the recipe failed"; }
    cmp "$work/whole.csv" "$work/$name.csv" || fail "$name ($hosts): the merge differs from the unsharded run"
    count=$(find "$work/$name" -name 'shard-*.txt' | wc -l)
    [ "$count" -eq "$shards" ] || fail "$name ($hosts): $count of $shards shard files are left in the shard folder"
    # GNU parallel's working folders on the hosts are gone (its own cache stays).
    left=$(on alpha 'ls -A ~/.parallel/tmp 2> /dev/null' | grep -v '^sshlogin$' || true)
    [ -z "$left" ] || fail "$name ($hosts): working folders left on alpha: $left"
done

# Without rsync on this machine: a clear message before any shard runs.
mkdir "$work/bin"
for program in /usr/bin/* /bin/*; do
    case ${program##*/} in rsync) ;; *) [ -e "$work/bin/${program##*/}" ] || ln -s "$program" "$work/bin/" ;; esac
done
if PATH=$work/bin "$recipe" -n 2 -S 1/alpha -d "$work/no-rsync" -o "$work/no-rsync.csv" -c "$cli" -- "$@" \
    > "$work/no-rsync.out" 2>&1; then
    fail "without rsync the recipe succeeded"
fi
grep -q 'needs rsync' "$work/no-rsync.out" || fail "without rsync: $(cat "$work/no-rsync.out")"
grep -q 'Debian package rsync' "$work/no-rsync.out" || fail "without rsync the package is not named: $(cat "$work/no-rsync.out")"
[ ! -e "$work/no-rsync" ] || [ -z "$(ls -A "$work/no-rsync")" ] || fail "without rsync shards were still run"
# This machine alone needs no rsync.
PATH=$work/bin "$recipe" -n 2 -S 2/: -d "$work/local" -o "$work/local.csv" -c "$cli" -- "$@" > "$work/local.out" 2>&1 ||
    { cat "$work/local.out" >&2; fail "without rsync, on this machine alone, the recipe failed"; }
cmp "$work/whole.csv" "$work/local.csv" || fail "without rsync, on this machine alone: the merge differs"
echo "ssh recipe: merges over a host of its own and over a host sharing the folder equal the unsharded run"
