#!/bin/sh
# A per-trial experiment as a Slurm array job: one array task per shard,
# then a merge job that starts when every shard has succeeded and is
# cancelled when one fails. `lexidrift-slurm --help` says how.
#SBATCH --job-name=lexidrift
#SBATCH --cpus-per-task=1
set -eu

prog=$(basename "$0")

usage() {
    cat << EOF
Usage: $prog submit [-w] [-n SHARDS] [-k LIST] [-d DIR] [-o OUTPUT] [-c CLI] [-s "SBATCH OPTIONS"] -- EXPERIMENT-FLAGS...
Runs a per-trial experiment of lexidrift-cli on a Slurm cluster: an array job
of one task per shard, and a merge job that writes exactly the output that one
run of the experiment writes, once every shard has succeeded.

Options:
  -w          wait for the merge job; exit 0 when it wrote the output, 1 when
              it did not (a failed shard is named, with the command that
              reruns it)
  -n SHARDS   number of shards (default 16)
  -k LIST     submit only these shards, as Slurm's --array writes them (e.g.
              "3" or "1,4-5"), and a merge of all of them: to rerun shards
              that failed
  -d DIR      a folder every node sees, for the shard files and the jobs'
              logs (default ./lexidrift-shards)
  -o OUTPUT   the merged output (default DIR/merged.csv)
  -c CLI      the lexidrift-cli the nodes run (default: lexidrift-cli on PATH)
  -s OPTS     more sbatch options for both jobs, e.g. "--partition=short --time=2:00:00"
  -h, --help  show this help and exit

It submits, in effect:

  sbatch --array=LIST $prog shard ... -- FLAGS

  sbatch --dependency=afterok:ARRAYJOB --kill-on-invalid-dep=yes $prog merge ...

where array task K runs \`CLI experiment --streams per-trial FLAGS --shard
K/SHARDS --output DIR/shard-K.txt\` (its log: DIR/slurm-ARRAYJOB_K.out) and the
merge job \`CLI merge DIR/shard-*.txt --output OUTPUT\` (its log:
DIR/slurm-MERGEJOB-merge.out), which refuses a missing or failed shard by name.

A shard that fails makes Slurm cancel the merge job (state CANCELLED, reason
DependencyNeverSatisfied) instead of leaving it pending for ever; OUTPUT stays
as it was, the other shards' files stay in DIR, and the failed shard's log ends
with the command that reruns it (-k K). A shard that Slurm itself ends (time
limit, memory) cannot say so: rerun it the same way.

Exit status:
  0 when submitted (with -w: when the output is written); 1 when sbatch fails
  or, with -w, the merge job did not complete; 2 for wrong arguments.

Example:
  $prog submit -w -n 16 -d /shared/sweep -s "--time=1:00:00" -- --parameter population --points 33 --trials 20
EOF
}

bad_usage() {
    echo "$prog: $*" >&2
    echo "Try '$prog --help'." >&2
    exit 2
}

# A word as the shell reads it back: quoted only when it needs to be.
quote() {
    case $1 in
        '' | *[!A-Za-z0-9_./:=,+@%-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
        *) printf '%s' "$1" ;;
    esac
}

# The submit command that runs shards LIST ($1) again, the rest from
# "$script" "$shards" "$dir" "$output" "$cli" "$extra" -- FLAGS.
rerun_command() {
    list=$1 script=$2 shards=$3 dir=$4 output=$5 cli=$6 extra=$7
    shift 8
    line="$(quote "$script") submit -n $shards -k $list -d $(quote "$dir") -o $(quote "$output") -c $(quote "$cli")"
    [ -z "$extra" ] || line="$line -s $(quote "$extra")"
    line="$line --"
    for arg; do line="$line $(quote "$arg")"; done
    printf '%s\n' "$line"
}

# The shards of 0..SHARDS-1 whose files are missing, as a LIST.
missing_shards() {
    list=
    k=0
    while [ $k -lt "$1" ]; do
        [ -s "$2/shard-$k.txt" ] || list=${list:+$list,}$k
        k=$((k + 1))
    done
    printf '%s\n' "$list"
}

# How many shards a LIST names.
count_shards() {
    count=0
    old_ifs=$IFS
    IFS=,
    for item in $1; do
        case $item in
            *-*) count=$((count + ${item#*-} - ${item%-*} + 1)) ;;
            *) count=$((count + 1)) ;;
        esac
    done
    IFS=$old_ifs
    echo $count
}

job_state() {
    scontrol show job -o "$1" 2> /dev/null | tr ' ' '\n' | sed -n "s/^$2=//p"
}

role=${1:-}
[ $# -gt 0 ] && shift
case $role in
    --help|-h) usage; exit 0 ;;
    submit)
        shards=16
        list=
        dir=lexidrift-shards
        output=
        cli=lexidrift-cli
        extra=
        wait=no
        while getopts wn:k:d:o:c:s:h flag; do
            case $flag in
                w) wait=yes ;;
                n) shards=$OPTARG ;;
                k) list=$OPTARG ;;
                d) dir=$OPTARG ;;
                o) output=$OPTARG ;;
                c) cli=$OPTARG ;;
                s) extra=$OPTARG ;;
                h) usage; exit 0 ;;
                *) bad_usage "unknown option" ;;
            esac
        done
        shift $((OPTIND - 1))
        case $shards in ''|*[!0-9]*|0) bad_usage "-n needs a number of shards of at least 1" ;; esac
        case $list in *[!0-9,-]*) bad_usage "-k needs shard numbers such as 3 or 1,4-5" ;; esac
        command -v sbatch > /dev/null 2>&1 || { echo "$prog: needs Slurm's sbatch (Debian package slurm-client)" >&2; exit 1; }
        shown_output=${output:-$dir/merged.csv}
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        case ${output:-} in
            '') output=$dir/merged.csv ;;
            /*) ;;
            *) output=$(pwd)/$output ;;
        esac
        case $cli in */*) cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli") ;; esac
        script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
        what="$shards shards"
        [ -z "$list" ] || what="$(count_shards "$list") of $shards shards: $list"
        # $extra is split into words on purpose: it holds sbatch options.
        # shellcheck disable=SC2086
        array=$(sbatch --parsable $extra --array="${list:-0-$((shards - 1))}" --output="$dir/slurm-%A_%a.out" \
            "$script" shard "$script" "$shards" "$dir" "$output" "$cli" "$extra" -- "$@")
        array=${array%%;*}
        # A shard that fails can never satisfy afterok: Slurm cancels the
        # merge job then, rather than keeping it pending for ever.
        # shellcheck disable=SC2086
        merge=$(sbatch --parsable $extra --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
            --output="$dir/slurm-%j-merge.out" "$script" merge "$shards" "$dir" "$output" "$cli")
        merge=${merge%%;*}
        echo "submitted array job $array ($what) and merge job $merge; output: $shown_output"
        [ $wait = yes ] || exit 0
        # Until the shards and the merge job have left the queue, then the
        # merge job's end as the controller knows it.
        while [ -n "$(squeue -h -j "$array,$merge" -o %T 2> /dev/null)" ]; do
            sleep 1
        done
        state=$(job_state "$merge" JobState)
        if [ "$state" = COMPLETED ]; then
            echo "merge job $merge completed: $shown_output"
            exit 0
        fi
        reason=$(job_state "$merge" Reason)
        echo "$prog: merge job $merge ended ${state:-unknown}${reason:+ ($reason)}; $shown_output is unchanged" >&2
        failed=$(missing_shards "$shards" "$dir")
        if [ -n "$failed" ]; then
            old_ifs=$IFS
            IFS=,
            for k in $failed; do
                echo "$prog: shard $k of $shards failed; its log: $dir/slurm-${array}_$k.out" >&2
            done
            IFS=$old_ifs
            echo "Rerun them and merge again with:" >&2
            echo "  $(rerun_command "$failed" "$script" "$shards" "$dir" "$output" "$cli" "$extra" -- "$@")" >&2
        else
            echo "$prog: see the merge job's log: $dir/slurm-$merge-merge.out" >&2
        fi
        exit 1
        ;;
    shard)
        # Run by the array job: SCRIPT SHARDS DIR OUTPUT CLI EXTRA -- FLAGS.
        [ $# -ge 7 ] && [ "$7" = -- ] || bad_usage "shard: wrong arguments"
        prog=$(basename "$1")
        : "${SLURM_ARRAY_TASK_ID:?$prog shard runs as a task of an array job}"
        k=$SLURM_ARRAY_TASK_ID shards=$2 dir=$3 cli=$5
        status=0
        (
            shift 7
            exec "$cli" experiment --streams per-trial "$@" --shard "$k/$shards" --output "$dir/shard-$k.txt"
        ) || status=$?
        [ $status -ne 0 ] || exit 0
        {
            echo "$prog: shard $k of $shards failed (exit status $status); Slurm cancels the merge job," \
                "the output stays as it was and the other shards' files stay in $dir."
            echo "Rerun it and merge again with:"
            echo "  $(rerun_command "$k" "$@")"
        } >&2
        exit $status
        ;;
    merge)
        # Run by the merge job: SHARDS DIR OUTPUT CLI.
        [ $# -eq 4 ] || bad_usage "merge: wrong arguments"
        shards=$1 dir=$2 output=$3 cli=$4
        # Exactly the shards of this run, so that a missing one is named.
        set --
        k=0
        while [ $k -lt "$shards" ]; do
            set -- "$@" "$dir/shard-$k.txt"
            k=$((k + 1))
        done
        exec "$cli" merge "$@" --output "$output"
        ;;
    '') bad_usage "needs a command: submit (see --help)" ;;
    *) bad_usage "unknown command '$role'" ;;
esac
