#!/usr/bin/env bash
# Runs a test program against a single-node Slurm cluster of its own: munged with a key and a
# socket in a temporary folder, slurmctld and slurmd on free loopback ports with a private
# slurm.conf (process tracking by /proc, CPU binding by task/affinity, CPUs as consumable
# resources), state and spool in that folder. The test finds the cluster through SLURM_CONF, as
# every Slurm command does; VESQUIN_TEST_SLURM_CPUS says how many CPUs its node has.
# Everything it started is stopped at the end, by pid; jobs still queued are cancelled first.
# Exit code 77 (skipped) where it cannot run: not root, or Slurm or MUNGE missing.
#   with_slurm_cluster.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private Slurm cluster runs its daemons as root (run as root, as CI does)" >&2
    exit 77
fi
for tool in munged slurmctld slurmd sbatch squeue scancel sinfo python3; do
    command -v "$tool" >/dev/null || {
        echo "skipped: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 77
    }
done

cpus="${VESQUIN_TEST_SLURM_CPUS:-4}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vesquin-slurm.XXXXXX")"
chmod 700 "$work"
pids=()
conf="$work/slurm.conf"
export SLURM_CONF="$conf"

stop() {
    # Jobs first, so that no step daemon is left running a task once slurmd is gone.
    if [ ${#pids[@]} -eq 3 ]; then
        scancel --full --quiet --user=root 2>/dev/null || true
        for _ in $(seq 100); do
            [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "${pids[$i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "${pids[$i]}" 2>/dev/null || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
    if [ "${VESQUIN_TEST_SLURM_KEEP:-}" = 1 ]; then
        echo "cluster folder kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap stop EXIT
# A test ended by a signal (a CTest timeout) still stops its daemons.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

show_logs() {
    for log in "$work"/log/*; do
        echo "== $log" >&2
        tail -n 30 "$log" >&2 || true
    done
}

mkdir -p "$work"/{munge,state,spool,log}
chmod 700 "$work/munge"
# MUNGE: a key of our own and its socket in our folder; nothing of a system MUNGE is used.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
    --log-file="$work/log/munged.log" </dev/null >"$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || { show_logs; exit 1; }
    sleep 0.1
done

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
ctld_port="$(free_port)"
slurmd_port="$(free_port)"
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port="$(free_port)"; done
host="$(hostname -s)"
node="vqnode$$"

cat >"$conf" <<CONF
ClusterName=vesquintest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1,sched_min_interval=100000
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus Sockets=1 CoresPerSocket=$cpus ThreadsPerCore=1 RealMemory=4000 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i -f "$conf" </dev/null >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$conf" -N "$node" </dev/null >"$work/log/slurmd.out" 2>&1 &
pids+=($!)

ready=""
for _ in $(seq 300); do
    for p in "${pids[@]}"; do
        kill -0 "$p" 2>/dev/null || { echo "a Slurm daemon ended at its start" >&2; show_logs; exit 1; }
    done
    state="$(sinfo -h -n "$node" -o %T 2>/dev/null || true)"
    if [ "$state" = idle ]; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "the Slurm node did not come up (state: ${state:-none})" >&2
    show_logs
    exit 1
fi

export VESQUIN_TEST_SLURM_CPUS="$cpus"
status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ $status -ne 77 ]; then show_logs; fi
exit $status
