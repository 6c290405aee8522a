#!/bin/bash
# A one-machine Slurm cluster in the foreground: munged, slurmctld and slurmd listening on ADDR,
# with their key, configuration, state and logs in DIR (an empty folder). Runs until killed;
# ends with status 1, saying why on standard error, when it cannot start or a daemon ends.
#   slurm_cluster.sh DIR ADDR CTLD_PORT SLURMD_PORT        as root
#
# The daemons bind the address their host name resolves to (CommunicationParameters=NoInAddrAny,
# so that nothing listens beyond loopback). They run in new UTS, mount and PID namespaces: the
# host name is one of their own, which a private /etc/hosts maps to ADDR, so no name server is
# asked and the machine's names are left alone; and every process of the cluster, the jobs
# included, is killed with the namespace when unshare ends (--kill-child).
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin
inside=false
if [ "${1:-}" = --inside ]; then
  inside=true
  shift
fi
dir=$1 addr=$2 ctld_port=$3 slurmd_port=$4
name=chainperf-slurm

if ! $inside; then
  mkdir -m 0700 "$dir/munge" "$dir/ctld" "$dir/slurmd"
  # munged wants the folders of its socket searchable by all, and its key readable by it alone.
  chmod 0711 "$dir" "$dir/munge"
  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 0400 "$dir/munge/munge.key"
  printf '127.0.0.1 localhost\n%s %s\n' "$addr" "$name" >"$dir/hosts"
  # One node with the machine's CPUs; a CPU may run 4 jobs at once (OverSubscribe=FORCE:4), so
  # that a 4-task array starts whole on a 2-core machine. No plugin needs cgroups, accounting or
  # a database; slurmd loads a cgroup plugin all the same, and v1's does nothing until used.
  cat >"$dir/slurm.conf" <<CONF
ClusterName=chainperf
SlurmctldHost=$name($addr)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.sock
CredType=cred/munge
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/slurmd
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=$name NodeAddr=$addr CPUs=$(nproc) State=UNKNOWN
PartitionName=main Nodes=$name Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4
CONF
  echo "CgroupPlugin=cgroup/v1" >"$dir/cgroup.conf"
  exec unshare --uts --mount --pid --fork --mount-proc --kill-child \
    "$0" --inside "$dir" "$addr" "$ctld_port" "$slurmd_port"
fi

mount --bind "$dir/hosts" /etc/hosts
hostname "$name"
munged --foreground --force --socket="$dir/munge/munge.sock" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed" \
  --log-file="$dir/munged.log" >"$dir/munged.out" 2>&1 &
for _ in $(seq 100); do
  [ -S "$dir/munge/munge.sock" ] && break
  sleep 0.05
done
slurmctld -D -f "$dir/slurm.conf" >"$dir/slurmctld.log" 2>&1 &
slurmd -D -f "$dir/slurm.conf" -N "$name" >"$dir/slurmd.log" 2>&1 &
wait -n || true
echo "slurm_cluster: a daemon ended (logs in $dir)" >&2
exit 1
