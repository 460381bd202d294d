#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quintaro-batch under a real scheduler: starts a one-node Slurm cluster on this machine (munge
# with its own key and socket, slurmctld and slurmd with their own configuration, state and
# ports), runs convert-shard.sbatch as an array of 3 tasks over a tree of photos, and checks
# that every photo was converted exactly once, with the bytes of one local run, and that the
# reports together list every photo as converted. Every daemon is stopped by its process id and
# every file removed. Needs root (the daemons, and installing slurm-wlm and munge when missing).

source "$(dirname "$0")/../robustness/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"

[ "$(id -u)" -eq 0 ] || skip "the cluster's daemons and packages need root"

# The daemons and their tools are in sbin, which not every PATH holds.
export PATH="$PATH:/usr/sbin:/sbin"
# The tasks run in another directory: the program by its full path.
program="$(realpath "$(command -v "$QUINTARO_BATCH")")"

# The packages, when missing. Their maintainer scripts would start the daemons system-wide with
# the default configuration; a policy-rc.d that forbids every start keeps them down.
if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null ||
  ! command -v sbatch >/dev/null || ! command -v munged >/dev/null; then
  echo "Installing slurm-wlm and munge"
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' >$policy
    chmod 755 $policy
    own_policy=1
  fi
  installed=0
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    -o DPkg::Lock::Timeout=120 --no-install-recommends slurm-wlm munge; } >"$work/apt.log" 2>&1 &&
    installed=1
  [ $own_policy -eq 0 ] || rm -f $policy
  [ $installed -eq 1 ] || {
    tail -5 "$work/apt.log"
    skip "slurm-wlm and munge could not be installed"
  }
fi

# ---- the cluster ----
cluster="$work/cluster"
mkdir -p "$cluster"/{key,munge,state,spool,log}
chmod 755 "$work" "$cluster" "$cluster/munge" # munged wants its socket reachable by everyone
chmod 700 "$cluster/key"                      # and its key for itself alone
daemons=()
stop_cluster() {
  # A task still running is cancelled first: its slurmstepd, not a child of ours, ends with it.
  if [ -n "${job:-}" ] && [ -n "$(squeue --noheader --jobs="$job" 2>/dev/null)" ]; then
    scancel "$job" 2>/dev/null || true
    for _ in $(seq 100); do
      [ -n "$(squeue --noheader --jobs="$job" 2>/dev/null)" ] || break
      sleep 0.1
    done
  fi
  local pid i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
job=""
trap 'stop_cluster; cleanup' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
show_logs() {
  for log in "$cluster"/log/*; do
    echo "---- $log"
    tail -20 "$log"
  done
}
die() {
  show_logs >&2
  fail "$@"
}

# Three ports nothing listens on now.
read -r ctld_port slurmd_port _ < <(/usr/bin/python3 -c '
import socket
s = [socket.socket() for _ in range(3)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

mungekey --create --keyfile="$cluster/key/munge.key"
socket="$cluster/munge/socket"
munged --foreground --force --key-file="$cluster/key/munge.key" --socket="$socket" \
  --pid-file="$cluster/munge/munged.pid" --log-file="$cluster/log/munged.log" \
  --seed-file="$cluster/key/seed" >"$cluster/log/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 50); do
  munge --socket="$socket" --no-input >/dev/null 2>&1 && break
  sleep 0.1
done
munge --socket="$socket" --no-input | unmunge --socket="$socket" >/dev/null ||
  die "munged does not answer on $socket"

# slurmd -C tells this node's name, processors and memory as Slurm counts them.
node_line="$(slurmd -C | head -1)"
node="${node_line#NodeName=}"
node="${node%% *}"
export SLURM_CONF="$cluster/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=quintaro
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
# No cgroups: a container seldom lets a daemon make its own.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
# Start a task within a second of its submission or of a free processor, not after 3 s.
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
$node_line NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=photos Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" >"$cluster/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" >"$cluster/log/slurmd.out" 2>&1 &
daemons+=($!)
state=""
for _ in $(seq 300); do
  state="$(sinfo --noheader --nodes="$node" --format=%T 2>/dev/null || true)"
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || die "node $node is '$state', not idle, after 60 s"
echo "Cluster up: node $node ($(sed 's/.*\(CPUs=[0-9]*\).*\(RealMemory=[0-9]*\).*/\1 \2/' <<<"$node_line")), slurmctld :$ctld_port, slurmd :$slurmd_port"

# ---- the tree: nested directories of photos, a name with a space among them ----
# QUINTARO_CLUSTER_PER_DIRECTORY photos in each of its 8 directories (5 unless told): more of them
# show the array's time against the local run's with less of the scheduler's own in it.
per_directory="${QUINTARO_CLUSTER_PER_DIRECTORY:-5}"
src="$work/photos"
seed=1
for dir in 2024 2024/01 "2024/01/day 2" 2024/02 2025 2025/03/a 2025/03/b archive; do
  mkdir -p "$src/$dir"
  for _ in $(seq "$per_directory"); do
    "$PICTURE_TOOL" make "$src/$dir/IMG_$seed.JPG" $((900 + seed % 32 * 16)) $((600 + seed % 32 * 8)) $seed
    seed=$((seed + 1))
  done
done
day=("$src/2024/01/day 2"/*)
mv "${day[0]}" "${day[0]%/*}/IMG ${day[0]##*_}"
photos=$((seed - 1))

# ---- one local run, then the array ----
start=$(now_ms)
mkdir -p "$work/local"
"$program" --recursive --size 640 --quiet "$src" "$work/local" >"$work/local.out" 2>&1 || {
  cat "$work/local.out"
  fail "the local run failed"
}
local_ms=$(($(now_ms) - start))

# sbatch --wait would look at the job every few seconds; squeue every 0.1 s tells its end closer.
mkdir -p "$work/out"
cd "$work/out"
start=$(now_ms)
job=$(QUINTARO_BATCH="$program" sbatch --parsable --array=0-2 "$here/convert-shard.sbatch" 3 \
  "$src" "$work/cluster-dest" "$work/reports") || die "sbatch failed"
for _ in $(seq 3000); do
  [ -n "$(squeue --noheader --jobs="$job" 2>/dev/null)" ] || break
  sleep 0.1
done
array_ms=$(($(now_ms) - start))
cd "$work"
[ -z "$(squeue --noheader --jobs="$job")" ] || die "job $job still runs after 300 s"
# Each task's state and exit status, as Slurm keeps them for a while after the end.
scontrol --oneliner show job "$job" |
  sed -n 's/.*ArrayTaskId=\([0-9]*\).*JobState=\([A-Z]*\).*ExitCode=\([0-9:]*\).*RunTime=\([0-9:]*\).*/\1 \2 \3 \4/p' |
  sort -n >"$work/tasks"
while read -r task state code runtime; do
  echo "Task $task: $state, exit $code, run time $runtime"
done <"$work/tasks"
[ "$(awk '$2 == "COMPLETED" && $3 == "0:0"' "$work/tasks" | wc -l)" -eq 3 ] || {
  cat "$work"/out/*.out 2>/dev/null
  die "the array's tasks did not all complete with status 0"
}

# ---- checks ----
list() { (cd "$1" && find . -type f -o -type l | LC_ALL=C sort); }
[ "$(list "$src")" = "$(list "$work/cluster-dest")" ] || {
  diff <(list "$src") <(list "$work/cluster-dest") >&2 || true
  fail "the array's results are not one per photo at its own path"
}
diff -r "$work/local" "$work/cluster-dest" >/dev/null || fail "the array's bytes differ from the local run's"
/usr/bin/python3 - "$src" "$work/cluster-dest" "$work"/reports/*.jsonl <<'EOF' || fail "the reports are wrong"
import json, os, sys
source, dest, reports = sys.argv[1], sys.argv[2], sys.argv[3:]
if len(reports) != 3:
    sys.exit("%d reports, not 3" % len(reports))
seen = {}
for report in reports:
    for line in open(report):
        entry = json.loads(line)
        missing = {"source", "destination", "status", "reason", "seconds", "width", "height"} - set(entry)
        if missing:
            sys.exit("%s: %s lacks %s" % (report, line.strip(), sorted(missing)))
        rel = entry["source"]  # relative to SOURCE, as the destination is to DEST
        if rel in seen:
            sys.exit("%s is reported by %s and by %s" % (rel, seen[rel], report))
        seen[rel] = report
        if entry["status"] != "converted":
            sys.exit("%s: %s" % (rel, entry["status"]))
        if entry["destination"] != rel:
            sys.exit("%s went to %s" % (rel, entry["destination"]))
        if max(entry["width"], entry["height"]) != 640:
            sys.exit("%s: %d x %d" % (rel, entry["width"], entry["height"]))
photos = {os.path.relpath(os.path.join(r, n), source) for r, _, names in os.walk(source) for n in names}
if set(seen) != photos:
    sys.exit("not reported: %s" % sorted(photos - set(seen)))
print("Reports: %s lines (%s)" % (len(seen), ", ".join(
    "%s: %d" % (os.path.basename(r), list(seen.values()).count(r)) for r in reports)))
EOF
echo "Converted $photos photos: one local run $local_ms ms, array of 3 tasks $array_ms ms (submission to the end of the last task)"
echo "PASS"
