#!/bin/sh
# A per-trial experiment as a Slurm array job: one array task per shard,
# then a merge job that starts when every shard has succeeded.
#
#   lexidrift-slurm.sh submit [-n SHARDS] [-d DIR] [-o OUTPUT] [-c CLI] [-s "SBATCH OPTIONS"] -- EXPERIMENT-FLAGS...
#
#   -n SHARDS  array tasks, one shard each (default 16)
#   -d DIR     a folder that every node sees, for the shard files (default ./lexidrift-shards)
#   -o OUTPUT  the merged output (default DIR/merged.csv)
#   -c CLI     the lexidrift-cli to run on the nodes (default: lexidrift-cli on PATH)
#   -s OPTS    more sbatch options for both jobs, e.g. "--partition=short --time=2:00:00"
#
# It submits, in effect:
#
#   sbatch --array=0-$((SHARDS-1)) lexidrift-slurm.sh shard DIR CLI -- FLAGS
#   sbatch --dependency=afterok:ARRAYJOB lexidrift-slurm.sh merge DIR OUTPUT CLI
#
# where each array task runs
#
#   CLI experiment FLAGS --streams per-trial \
#       --shard $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT --output DIR/shard-$SLURM_ARRAY_TASK_ID.txt
#
# and the merge job `CLI merge DIR/shard-*.txt --output OUTPUT`, which
# refuses a missing or failed shard by name.
#SBATCH --job-name=lexidrift
#SBATCH --cpus-per-task=1
set -eu

usage() { sed -n '2,25s/^# \{0,1\}//p' "$0" >&2; exit 2; }

role=${1:-}
[ $# -gt 0 ] && shift
case $role in
    submit)
        shards=16
        dir=lexidrift-shards
        output=
        cli=lexidrift-cli
        extra=
        while getopts n:d:o:c:s: flag; do
            case $flag in
                n) shards=$OPTARG ;;
                d) dir=$OPTARG ;;
                o) output=$OPTARG ;;
                c) cli=$OPTARG ;;
                s) extra=$OPTARG ;;
                *) usage ;;
            esac
        done
        shift $((OPTIND - 1))
        case $shards in ''|*[!0-9]*|0) echo "lexidrift-slurm.sh: -n needs a number of shards of at least 1" >&2; exit 2 ;; esac
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        [ -n "$output" ] || output=$dir/merged.csv
        script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
        # $extra is split into words on purpose: it holds sbatch options.
        # shellcheck disable=SC2086
        array=$(sbatch --parsable $extra --array=0-$((shards - 1)) --output="$dir/slurm-%A_%a.out" \
            "$script" shard "$dir" "$cli" -- "$@")
        array=${array%%;*}
        # shellcheck disable=SC2086
        merge=$(sbatch --parsable $extra --dependency=afterok:"$array" --output="$dir/slurm-%j-merge.out" \
            "$script" merge "$dir" "$output" "$cli")
        echo "submitted array job ${array} (${shards} shards) and merge job ${merge%%;*}; output: $output"
        ;;
    shard)
        [ $# -ge 3 ] || usage
        dir=$1 cli=$2
        shift 2
        [ "${1:-}" = "--" ] && shift
        : "${SLURM_ARRAY_TASK_ID:?lexidrift-slurm.sh shard runs as a task of an array job}"
        count=${SLURM_ARRAY_TASK_COUNT:-$((SLURM_ARRAY_TASK_MAX + 1))}
        exec "$cli" experiment "$@" --streams per-trial --shard "$SLURM_ARRAY_TASK_ID/$count" \
            --output "$dir/shard-$SLURM_ARRAY_TASK_ID.txt"
        ;;
    merge)
        [ $# -eq 3 ] || usage
        exec "$3" merge "$1"/shard-*.txt --output "$2"
        ;;
    *) usage ;;
esac
