#!/bin/sh
# Runs a per-trial experiment as shards under GNU parallel, on this machine
# or over ssh on other hosts, then merges the shards into the output that
# one run of the experiment would write. `lexidrift-shards --help` says how.
set -eu

prog=$(basename "$0")

usage() {
    cat << EOF
Usage: $prog [-n SHARDS] [-j JOBS] [-S HOSTS] [-d DIR] [-o OUTPUT] [-c CLI] -- EXPERIMENT-FLAGS...
Runs a per-trial experiment of lexidrift-cli as shards under GNU parallel, on
this machine or over ssh on other hosts, and merges the shards into exactly
the output that one run of the experiment writes.

Options:
  -n SHARDS   number of shards (default 8)
  -j JOBS     shards run at once on each host (default: one per core)
  -S HOSTS    run on these hosts over ssh: GNU parallel's --sshlogin, e.g.
              "8/alpha,8/beta,:" where ":" is this machine
  -d DIR      folder for the shard files (default: a new one under \$TMPDIR or /tmp)
  -o OUTPUT   the merged output (default: standard output)
  -c CLI      the lexidrift-cli to run (default: lexidrift-cli on PATH)
  -h, --help  show this help and exit

The experiment flags are those of \`lexidrift-cli experiment\`. Shard K of M
runs \`CLI experiment --streams per-trial FLAGS --shard K/M\` and writes
DIR/shard-K.txt; \`CLI merge\` then checks that the M files are one complete
set and writes what \`CLI experiment --streams per-trial FLAGS\` writes.

Hosts:
  Each host needs lexidrift-cli on its PATH (or at the path given with -c) and
  a --document file at the same absolute path. A shard on another host runs in
  a working folder of GNU parallel's own there (~/.parallel/tmp), and its file
  is copied back into DIR with rsync, which this machine and every such host
  need (Debian package rsync), then removed there; DIR itself is never written
  to from another host, so a host that sees the same folder (a shared home,
  NFS) keeps every shard. ssh logs in without a password (keys) and asks
  nothing: check with \`ssh HOST true\` first.

Exit status:
  0 when the merged output is written; 1 when a shard fails (the first
  failure stops the others) or the merge refuses the shards; 2 for wrong
  arguments.

Example:
  $prog -n 16 -S 8/alpha,8/: -o sweep.csv -- --parameter population --points 33 --trials 20 --seed 1
EOF
}

bad_usage() {
    echo "$prog: $*" >&2
    echo "Try '$prog --help'." >&2
    exit 2
}

case ${1:-} in --help|-h) usage; exit 0 ;; esac
shards=8
jobs=
hosts=
dir=
output=
cli=lexidrift-cli
while getopts n:j:S:d:o:c:h flag; do
    case $flag in
        n) shards=$OPTARG ;;
        j) jobs=$OPTARG ;;
        S) hosts=$OPTARG ;;
        d) dir=$OPTARG ;;
        o) output=$OPTARG ;;
        c) cli=$OPTARG ;;
        h) usage; exit 0 ;;
        *) bad_usage "unknown option" ;;
    esac
done
shift $((OPTIND - 1))
case $shards in ''|*[!0-9]*|0) bad_usage "-n needs a number of shards of at least 1" ;; esac
command -v parallel > /dev/null 2>&1 || { echo "$prog: needs GNU parallel (Debian package parallel)" >&2; exit 1; }

# A host other than this machine (":") sends its shards back with rsync.
remote=no
if [ -n "$hosts" ]; then
    old_ifs=$IFS
    IFS=,
    for login in $hosts; do
        [ "${login#*/}" = : ] || [ "$login" = : ] || remote=yes
    done
    IFS=$old_ifs
fi
if [ $remote = yes ] && ! command -v rsync > /dev/null 2>&1; then
    echo "$prog: -S with hosts other than this machine needs rsync, here and on those hosts (Debian package rsync): GNU parallel copies each shard back with it" >&2
    exit 1
fi

# A program named by its path runs from any folder the jobs work in.
case $cli in */*) cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli") ;; esac
[ -n "$dir" ] || dir=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-shards.XXXXXX")
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The command of one shard; GNU parallel puts the shard number in for {}.
set -- "$cli" experiment --streams per-trial "$@" --shard "{}/$shards"
if [ $remote = yes ]; then
    # Over ssh the shard is written in the job's working folder, one of
    # GNU parallel's own on the host (--workdir ...), copied back into this
    # folder (--return) and removed there with its folder (--cleanup). Were
    # the job to work in this folder's counterpart instead (--workdir .), a
    # host that sees this very folder would remove the returned files
    # themselves. A job on this machine (":") writes into the shard folder:
    # GNU parallel returns nothing from this machine, and would remove its
    # working folder with the file in it.
    set -- sh -c 'file=shard-$1.txt; [ "${PARALLEL_SSHLOGIN:-:}" != : ] || file=$2/$file; shift 2; exec "$@" --output "$file"' \
        lexidrift-shard "{}" "$dir" "$@"
    set -- --sshlogin "$hosts" --workdir ... --return "shard-{}.txt" --cleanup "$@"
else
    set -- "$@" --output "$dir/shard-{}.txt"
    [ -z "$hosts" ] || set -- --sshlogin "$hosts" "$@"
fi
# -q keeps every flag one word, spaces and all.
set -- -q "$@"
[ -z "$jobs" ] || set -- -j "$jobs" "$@"

# The first shard that fails stops the rest: there is nothing to merge then.
# Over ssh, the returned files land in the folder parallel runs in.
(if [ $remote = yes ]; then cd "$dir"; fi
 parallel --will-cite --halt now,fail=1 "$@" ::: $(seq 0 $((shards - 1))))

# Exactly the shards of this run, so that a missing one is named.
set --
k=0
while [ $k -lt "$shards" ]; do
    set -- "$@" "$dir/shard-$k.txt"
    k=$((k + 1))
done
if [ -n "$output" ]; then
    "$cli" merge "$@" --output "$output"
else
    "$cli" merge "$@"
fi
