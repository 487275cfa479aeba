#!/bin/sh
# Runs a per-trial experiment as shards under GNU parallel, on this machine
# or over ssh on other hosts, then merges the shards into the output that
# one run of the experiment would write.
#
#   lexidrift-shards.sh [-n SHARDS] [-j JOBS] [-S HOSTS] [-d DIR] [-o OUTPUT] [-c CLI] -- EXPERIMENT-FLAGS...
#
#   -n SHARDS  number of shards (default 8)
#   -j JOBS    shards run at once on each host (default: one per core)
#   -S HOSTS   run on these hosts over ssh (GNU parallel's --sshlogin, e.g. "8/alpha,8/beta,:"
#              where ":" is this machine); lexidrift-cli must be on the hosts' PATH and a
#              --document file must exist at the same path there
#   -d DIR     folder for the shard files (default: a new one under ${TMPDIR:-/tmp})
#   -o OUTPUT  the merged output (default: standard output)
#   -c CLI     the lexidrift-cli to run (default: lexidrift-cli on PATH)
#
# The experiment flags are those of `lexidrift-cli experiment`; --streams
# per-trial is added. Example:
#
#   lexidrift-shards.sh -n 16 -o sweep.csv -- --parameter population --initial 768 --step 1000 \
#       --points 33 --trials 20 --experiment-max-iterations 200 --seed 1
set -eu

usage() { sed -n '2,22s/^# \{0,1\}//p' "$0" >&2; exit 2; }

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
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
case $shards in ''|*[!0-9]*|0) echo "lexidrift-shards.sh: -n needs a number of shards of at least 1" >&2; exit 2 ;; esac
command -v parallel >/dev/null 2>&1 || { echo "lexidrift-shards.sh: needs GNU parallel (Debian package parallel)" >&2; exit 1; }

[ -n "$dir" ] || dir=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-shards.XXXXXX")
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The command of one shard; GNU parallel puts the shard number in for {}.
if [ -n "$hosts" ]; then
    target="shard-{}.txt"
else
    target="$dir/shard-{}.txt"
fi
set -- "$cli" experiment "$@" --streams per-trial --shard "{}/$shards" --output "$target"
# -q keeps every flag one word, spaces and all.
set -- -q "$@"
[ -z "$jobs" ] || set -- -j "$jobs" "$@"
# Each shard runs in this folder's counterpart on its host, and its file comes back here.
[ -z "$hosts" ] || set -- --sshlogin "$hosts" --workdir . --return "$target" --cleanup "$@"

# The first shard that fails stops the rest: there is nothing to merge then.
# Over ssh, the returned files land in the folder parallel runs in.
(if [ -n "$hosts" ]; then cd "$dir"; fi
 parallel --will-cite --halt now,fail=1 "$@" ::: $(seq 0 $((shards - 1))))

if [ -n "$output" ]; then
    "$cli" merge "$dir"/shard-*.txt --output "$output"
else
    "$cli" merge "$dir"/shard-*.txt
fi
