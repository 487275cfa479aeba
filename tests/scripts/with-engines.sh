#!/bin/sh
# Runs a command beside real cluster engines on this machine, as the shard
# recipes' tests and the guide's walk-through need them:
#
#   with-engines.sh [--optional] [--remote-path DIR] ENGINE... -- CMD [ARG...]
#
#   slurm  munged, slurmctld and slurmd: a one-node Slurm cluster of this
#          machine's processors; SLURM_CONF names it to every Slurm command
#   ssh    two sshd on 127.0.0.1 with keys of their own, reached as the ssh
#          hosts "alpha" and "beta" through PARALLEL_SSH (and the ssh client
#          configuration in LEXIDRIFT_SSH_CONFIG): alpha has folders of its
#          own, as another machine would (the scratch folder and
#          ~/.parallel are empty there); beta sees this machine's folders, as
#          over a shared home or NFS. A session's PATH there is DIR (given
#          with --remote-path) before this PATH.
#
# CMD runs with LEXIDRIFT_ENGINES (the engines started), LEXIDRIFT_COMMON (a
# folder every host sees) and TMPDIR (the scratch folder). Its exit code is
# kept.
#
# Everything lives in namespaces of its own: a process namespace, so that
# every process of the engines (the job steps Slurm's daemons fork away from
# themselves included) is killed by the kernel when this script dies, however
# it dies; and a mount namespace whose memory-backed /run holds every folder,
# key, socket and log, so that nothing is left on disk then either. Only
# 127.0.0.1 is used, on ports found free at start, so several copies can run
# side by side.
#
# Without root, without the packages or where namespaces are refused it exits
# 77 (CTest's skip code) saying why; with --optional it runs CMD without the
# engines instead (LEXIDRIFT_ENGINES empty).
set -eu

optional=no
remote_path=
engines=
while [ $# -gt 0 ]; do
    case $1 in
        --optional) optional=yes; shift ;;
        --remote-path) remote_path=$2; shift 2 ;;
        slurm|ssh) engines="$engines $1"; shift ;;
        --) shift; break ;;
        *) echo "usage: $0 [--optional] [--remote-path DIR] slurm|ssh... -- CMD [ARG...]" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] && [ -n "$engines" ] || { echo "usage: $0 [--optional] [--remote-path DIR] slurm|ssh... -- CMD [ARG...]" >&2; exit 2; }
engines=${engines# }
me=with-engines

# --- Outside: the checks, then this script again in its namespaces. -------
if [ -z "${LEXIDRIFT_ENGINES_INSIDE:-}" ]; then
    # The Debian package of each program the engines need.
    needs="unshare:util-linux setpriv:util-linux python3:python3 ps:procps pgrep:procps"
    for engine in $engines; do
        case $engine in
            slurm) needs="$needs munged:munge slurmctld:slurmctld slurmd:slurmd sbatch:slurm-client squeue:slurm-client scontrol:slurm-client scancel:slurm-client" ;;
            ssh) needs="$needs sshd:openssh-server ssh:openssh-client ssh-keygen:openssh-client rsync:rsync parallel:parallel" ;;
        esac
    done
    missing=
    for need in $needs; do
        PATH=$PATH:/usr/sbin:/sbin command -v "${need%%:*}" > /dev/null 2>&1 ||
            case " $missing " in *" ${need#*:} "*) ;; *) missing="$missing ${need#*:}" ;; esac
    done
    why=
    if [ "$(id -u)" != 0 ]; then
        why="the daemons need root"
    elif [ -n "$missing" ]; then
        why="missing the Debian packages$missing (make deps installs them)"
    elif ! unshare --pid --fork --kill-child --mount --mount-proc true 2> /dev/null; then
        why="this machine refuses new process and mount namespaces (no CAP_SYS_ADMIN)"
    fi
    if [ -n "$why" ]; then
        if [ "$optional" = yes ]; then
            echo "$me: no $engines: $why" >&2
            LEXIDRIFT_ENGINES= exec "$@"
        fi
        echo "$me: skipped: $why" >&2
        exit 77
    fi
    if [ "${engines#*ssh}" != "$engines" ]; then
        # GNU parallel's own folder, which a memory-backed one hides inside
        # (it is made here only if GNU parallel has never run).
        home=$(getent passwd "$(id -un)" | cut -d: -f6)
        mkdir -p "$home/.parallel"
    fi
    script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
    # setpriv: the namespaces' first process is killed when this shell dies
    # (even by SIGKILL), and unshare --kill-child passes that on to the
    # namespace, whose end the kernel makes the end of all its processes.
    # unshare itself ignores SIGINT and SIGTERM: this shell turns them into
    # that SIGKILL.
    LEXIDRIFT_ENGINES_INSIDE=1 LEXIDRIFT_ENGINES_PATH=$PATH \
        setpriv --pdeathsig KILL unshare --pid --fork --kill-child --mount --mount-proc --propagation private \
        /bin/sh "$script" --remote-path "$remote_path" $engines -- "$@" &
    child=$!
    trap 'kill -KILL $child 2> /dev/null || true; wait $child || true; exit 130' INT
    trap 'kill -KILL $child 2> /dev/null || true; wait $child || true; exit 143' TERM
    trap 'kill -KILL $child 2> /dev/null || true; wait $child || true; exit 129' HUP
    status=0
    wait $child || status=$?
    exit $status
fi

# --- Inside: process 1 of a namespace of its own. -------------------------
unset LEXIDRIFT_ENGINES_INSIDE
# A Slurm job or a user's settings around this run must not reach the
# engines' commands.
for name in $(env | sed -n 's/^\(\(SLURM\|SBATCH\|SQUEUE\|SINFO\|SCONTROL\|SALLOC\|SRUN\)_[A-Za-z0-9_]*\)=.*/\1/p'); do
    unset "$name"
done
mount -t tmpfs -o mode=0755,size=256m lexidrift-engines /run
work=/run/lexidrift
mkdir -p "$work/engines" "$work/common" "$work/scratch"
chmod 0755 "$work" "$work/engines"
export TMPDIR=$work/scratch LEXIDRIFT_COMMON=$work/common
log=$work/engines
pids=

fail() {
    echo "$me: $*" >&2
    for file in "$log"/*.log; do
        [ -s "$file" ] || continue
        echo "--- $file (last lines)" >&2
        tail -n 15 "$file" >&2
    done
    exit 1
}

# Waits for a condition (a command) at most about $2 seconds; an engine that
# died meanwhile ends the wait at once.
wait_until() {
    what=$1 limit=$(($2 * 20))
    shift 2
    i=0
    until "$@" > /dev/null 2>&1; do
        for pid in $pids; do
            kill -0 "$pid" 2> /dev/null || { echo "$me: process $pid ended while waiting until $what" >&2; return 1; }
        done
        i=$((i + 1))
        [ $i -le $limit ] || { echo "$me: gave up waiting until $what" >&2; return 1; }
        sleep 0.05
    done
}

# N ports on 127.0.0.1 that nothing listens on now, held together while
# chosen so that they differ.
free_ports() {
    python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}

# Ends one process: SIGTERM, at most 5 s, then SIGKILL.
stop_pid() {
    kill -TERM "$1" 2> /dev/null || return 0
    i=0
    while kill -0 "$1" 2> /dev/null && [ $i -lt 100 ]; do
        i=$((i + 1))
        sleep 0.05
    done
    kill -KILL "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

teardown() {
    # The ssh connections kept open for reuse.
    if [ -n "${LEXIDRIFT_SSH_CONFIG:-}" ]; then
        for host in alpha beta; do ssh -F "$LEXIDRIFT_SSH_CONFIG" -O exit "$host" > /dev/null 2>&1 || true; done
    fi
    if [ -n "${SLURM_CONF:-}" ] && [ -n "${ctld_pid:-}" ] && kill -0 "$ctld_pid" 2> /dev/null; then
        jobs=$(squeue -h -o %A 2> /dev/null || true)
        [ -z "$jobs" ] || scancel $jobs 2> /dev/null || true
    fi
    # The last started first: slurmd before slurmctld before munged.
    reversed=
    for pid in $pids; do reversed="$pid $reversed"; done
    for pid in $reversed; do stop_pid "$pid"; done
    pids=
    # Job steps outlive slurmd; they are ours, as is everything in here.
    for pid in $(pgrep -x slurmstepd || true); do kill -KILL "$pid" 2> /dev/null || true; done
}
trap teardown EXIT

# --- Slurm ---------------------------------------------------------------
start_munge() {
    mkdir -m 0700 "$work/munge"
    # The key: 1 KiB of randomness, readable by its owner only, as munged
    # demands; --force accepts the folder beside /run/munge.
    head -c 1024 /dev/urandom > "$work/munge/munge.key"
    chmod 0600 "$work/munge/munge.key"
    chmod 0755 "$work/munge"
    setsid /usr/sbin/munged --foreground --force --key-file="$work/munge/munge.key" \
        --socket="$work/munge/socket" --pid-file="$work/munge/munged.pid" \
        --seed-file="$work/munge/seed" --log-file="$log/munged.log" > "$log/munged.out.log" 2>&1 &
    pids="$pids $!"
    wait_until "munged listens" 10 test -S "$work/munge/socket" || fail "munged did not start"
}

# Writes slurm.conf for the ports $1 (slurmctld) and $2 (slurmd).
write_slurm_conf() {
    # What slurmd finds on this machine, so that the node is not drained for
    # a mismatch; its name is the node's own below.
    hardware=$(slurmd -C | sed -n 's/^NodeName=[^ ]* //p')
    cat > "$SLURM_CONF" << EOF
ClusterName=lexidrift
SlurmctldHost=localhost
SlurmctldPort=$1
SlurmdPort=$2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$log/slurmctld.log
SlurmdLogFile=$log/slurmd.log
# The default cgroup tracking lets the node show idle but fails every job at
# launch in a container: processes are tracked through /proc instead.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
# Pending jobs are looked at every second rather than every minute.
SchedulerParameters=sched_interval=1,sched_min_interval=50000,batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
KillWait=2
NodeName=lexidrift-node NodeAddr=127.0.0.1 NodeHostname=localhost $hardware State=UNKNOWN
PartitionName=lexidrift Nodes=lexidrift-node Default=YES MaxTime=INFINITE State=UP
EOF
}

job_state() {
    scontrol show job -o "$1" 2> /dev/null | sed -n 's/.* JobState=\([A-Z_]*\) .*/\1/p'
}

node_idle() {
    [ "$(sinfo -h -o %t 2> /dev/null)" = idle ]
}

job_done() {
    case $(job_state "$1") in
        COMPLETED) return 0 ;;
        FAILED|CANCELLED|TIMEOUT|NODE_FAIL|BOOT_FAIL|OUT_OF_MEMORY) echo "$me: the first job ended $(job_state "$1")" >&2; return 2 ;;
        *) return 1 ;;
    esac
}

start_slurm() {
    start_munge
    export SLURM_CONF=$work/slurm/slurm.conf
    attempt=1
    while :; do
        rm -rf "$work/slurm"
        mkdir -p "$work/slurm/state" "$work/slurm/spool"
        # shellcheck disable=SC2046
        write_slurm_conf $(free_ports 2)
        base_pids=$pids
        setsid /usr/sbin/slurmctld -D > "$log/slurmctld.out.log" 2>&1 &
        ctld_pid=$!
        setsid /usr/sbin/slurmd -D -N lexidrift-node > "$log/slurmd.out.log" 2>&1 &
        pids="$pids $ctld_pid $!"
        # Ready means a job ran, not only that the node shows idle.
        if wait_until "the node is idle" 30 node_idle &&
            job=$(sbatch --parsable --output=/dev/null --wrap true) &&
            wait_until "a first job ran" 30 job_done "${job%%;*}"; then
            break
        fi
        # A port taken meanwhile by another program: again with new ones.
        [ $attempt -lt 3 ] || fail "Slurm did not start"
        attempt=$((attempt + 1))
        for pid in $pids; do case " $base_pids " in *" $pid "*) ;; *) stop_pid "$pid" ;; esac; done
        pids=$base_pids
    done
}

# --- ssh -----------------------------------------------------------------
start_ssh() {
    ssh_dir=$work/ssh
    mkdir -p "$ssh_dir" /run/sshd
    chmod 0755 /run/sshd
    ssh-keygen -q -t ed25519 -N '' -C lexidrift-host -f "$ssh_dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -C lexidrift-user -f "$ssh_dir/user_key"
    cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
    export LEXIDRIFT_SSH_CONFIG=$ssh_dir/ssh_config
    export PARALLEL_SSH="ssh -F $LEXIDRIFT_SSH_CONFIG"
    home=$(getent passwd "$(id -un)" | cut -d: -f6)
    # GNU parallel's working folders on the hosts go here: memory-backed,
    # and shared with beta, which sees this machine's folders.
    mount -t tmpfs -o mode=0755,size=64m lexidrift-parallel "$home/.parallel"
    # bash, run by sshd for a command, reads ~/.bashrc: this user's own
    # settings (which may print, change PATH or take a while) are no part of
    # the hosts under test, so here it reads an empty one.
    if [ -f "$home/.bashrc" ]; then
        : > "$ssh_dir/bashrc"
        mount --bind "$ssh_dir/bashrc" "$home/.bashrc"
    fi
    session_path=${remote_path:+$remote_path:}$LEXIDRIFT_ENGINES_PATH
    : > "$ssh_dir/known_hosts"
    : > "$LEXIDRIFT_SSH_CONFIG"
    attempt=1
    while :; do
        # shellcheck disable=SC2046
        set -- $(free_ports 2)
        base_pids=$pids
        for host in alpha beta; do
            port=$1
            shift
            cat > "$ssh_dir/sshd_$host" << EOF
ListenAddress 127.0.0.1:$port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
X11Forwarding no
PrintMotd no
SetEnv "PATH=$session_path"
Subsystem sftp internal-sftp
EOF
            cat >> "$LEXIDRIFT_SSH_CONFIG" << EOF
Host $host
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $ssh_dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh_dir/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ControlMaster auto
  ControlPath $ssh_dir/control-%C
  ControlPersist 60
EOF
            echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >> "$ssh_dir/known_hosts"
            if [ $host = alpha ]; then
                # Another machine: the same programs, but empty folders of
                # its own where this machine keeps its shards and GNU
                # parallel its working folders.
                setsid unshare --mount --propagation private /bin/sh -c \
                    'mount -t tmpfs -o mode=0755,size=64m alpha "$1" && mount -t tmpfs -o mode=0755,size=64m alpha "$2" && exec /usr/sbin/sshd -D -e -f "$3"' \
                    sh "$TMPDIR" "$home/.parallel" "$ssh_dir/sshd_$host" > "$log/sshd-$host.log" 2>&1 &
            else
                setsid /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_$host" > "$log/sshd-$host.log" 2>&1 &
            fi
            pids="$pids $!"
        done
        if wait_until "alpha answers over ssh" 20 ssh -F "$LEXIDRIFT_SSH_CONFIG" alpha true &&
            wait_until "beta answers over ssh" 20 ssh -F "$LEXIDRIFT_SSH_CONFIG" beta true; then
            break
        fi
        [ $attempt -lt 3 ] || fail "sshd did not start"
        attempt=$((attempt + 1))
        for pid in $pids; do case " $base_pids " in *" $pid "*) ;; *) stop_pid "$pid" ;; esac; done
        pids=$base_pids
        : > "$ssh_dir/known_hosts"
        : > "$LEXIDRIFT_SSH_CONFIG"
    done
}

for engine in $engines; do
    case $engine in
        slurm) start_slurm ;;
        ssh) start_ssh ;;
    esac
done
export LEXIDRIFT_ENGINES="$engines"
unset LEXIDRIFT_ENGINES_PATH

status=0
"$@" || status=$?
teardown
# Whatever is still running here now was left behind by CMD or an engine.
ps -e -o pid= -o args= > "$work/processes"
if awk -v me=$$ '$1 != me && $2 != "ps"' "$work/processes" | grep . > "$work/left"; then
    echo "$me: left running after the engines stopped:" >&2
    cat "$work/left" >&2
    [ $status -ne 0 ] || status=1
fi
exit $status
