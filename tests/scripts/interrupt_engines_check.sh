#!/bin/sh
# Interrupts the real-engine tests at several moments, as Ctrl-C (SIGINT to
# the whole process group), SIGTERM and SIGKILL of the test process would,
# and checks that nothing of theirs is left: no process of their namespace,
# no munged, slurmctld, slurmd, slurmstepd or sshd naming their folders, no
# new folder in /tmp or GNU parallel's working folders. Takes about a minute;
# run it by hand as root after changing with-engines.sh:
#
#   tests/scripts/interrupt_engines_check.sh LEXIDRIFT-CLI
set -eu
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
home=$(getent passwd "$(id -un)" | cut -d: -f6)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the tests might leave on disk: folders named for them in /tmp, GNU
# parallel's temporary files and its working folders on the hosts. (Other
# programs come and go in /tmp meanwhile.)
snapshot() {
    { ls -A /tmp | grep -E '^lexidrift-(shards|slurm|ssh|guide|engines)|^par' || true; ls -A "$home/.parallel/tmp" 2> /dev/null; } | LC_ALL=C sort
}

# The namespace of the test's engines: that of the first process below
# unshare, below the test process $1.
namespace_of() {
    unshare_pid=$(pgrep -P "$1" -x unshare | head -n 1)
    [ -n "$unshare_pid" ] || return 1
    inner=$(pgrep -P "$unshare_pid" | head -n 1)
    [ -n "$inner" ] || return 1
    readlink "/proc/$inner/ns/pid"
}

# The processes of namespace $1 (all of them, or those pgrep finds with the
# rest of the arguments).
in_namespace() {
    wanted=$1
    shift
    if [ $# -eq 0 ]; then set -- .; fi
    for pid in $(pgrep "$@" || true); do
        [ "$(readlink "/proc/$pid/ns/pid" 2> /dev/null)" != "$wanted" ] || echo "$pid"
    done
}

own_ns=$(readlink /proc/self/ns/pid)
pidfile=$(mktemp)
trap 'rm -f "$pidfile"' EXIT
before=$(snapshot)
#      signal  moment: pgrep finds a process so
for case in "INT -x munged" "TERM -x slurmd" "KILL -x slurmstepd" "INT -x slurmstepd" "TERM -f ^sshd:.root" \
    "KILL -x rsync" "INT -x parallel" "KILL -x parallel"; do
    signal=${case%% *} moment=${case#* }
    # In a session of its own, with SIGINT as a terminal's foreground job
    # has it (a background job of a script would ignore it).
    # Detached (not a child of this script, as under a terminal's shell),
    # its process id written down.
    rm -f "$pidfile"
    (python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.setsid(); open(sys.argv[1], "w").write(str(os.getpid())); os.execvp(sys.argv[2], sys.argv[2:])' \
        "$pidfile" sh "$here/with-engines.sh" slurm ssh -- sh -c \
        'sh "$1" "$3" "$4" && sh "$2" "$3" "$4"' sh "$here/slurm_recipe_test.sh" "$here/ssh_recipe_test.sh" "$cli" "$scripts" \
        > /dev/null 2>&1 &)
    i=0
    while [ ! -s "$pidfile" ] && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.05; done
    test_pid=$(cat "$pidfile")
    ns=
    i=0
    while [ $i -lt 3000 ]; do
        [ -n "$ns" ] || ns=$(namespace_of "$test_pid" 2> /dev/null || true)
        # shellcheck disable=SC2086
        [ -z "$ns" ] || [ -z "$(in_namespace "$ns" $moment)" ] || break
        kill -0 "$test_pid" 2> /dev/null || break
        i=$((i + 1))
        sleep 0.02
    done
    if ! kill -0 "$test_pid" 2> /dev/null || [ -z "$ns" ]; then
        # A short-lived moment (an rsync) may slip by: not a leak, a case
        # not tried; said so.
        echo "$signal at $moment: not reached, the test ended first" >&2
        continue
    fi
    count=$(in_namespace "$ns" | wc -l)
    if [ "$signal" = INT ]; then kill -INT "-$test_pid" || true; else kill "-$signal" "$test_pid" || true; fi
    i=0
    while kill -0 "$test_pid" 2> /dev/null && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
    kill -0 "$test_pid" 2> /dev/null && fail "$signal at $moment: the test did not end"
    i=0
    # The kernel ends a namespace's processes at once when its first one
    # dies: what is still there 2 s later would run on.
    while [ -n "$(in_namespace "$ns")" ] && [ $i -lt 20 ]; do i=$((i + 1)); sleep 0.1; done
    left=$(in_namespace "$ns")
    [ -z "$left" ] || fail "$signal at $moment: processes left: $(for p in $left; do tr '\0' ' ' < "/proc/$p/cmdline"; echo; done)"
    # Nothing of the engines runs outside a namespace (copies of these
    # tests run by others are in namespaces of their own).
    for pid in $(pgrep -f '/run/lexidrift|^slurmstepd' || true); do
        [ "$(readlink "/proc/$pid/ns/pid" 2> /dev/null)" != "$own_ns" ] ||
            fail "$signal at $moment: left outside the namespace: $(tr '\0' ' ' < "/proc/$pid/cmdline")"
    done
    after=$(snapshot)
    [ "$after" = "$before" ] || fail "$signal at $moment: folders left: $(echo "$after" | grep -v -x -F "$before")"
    echo "$signal while $moment ran ($count processes in the namespace): nothing left"
done
[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
