#!/bin/sh
# jobs_default_test.sh -- kolvar's default --jobs is the processors it may use: its threads under taskset
# usage: jobs_default_test.sh WORK-FOLDER KOLVAR PROBE
# PROBE prints SystemProcessorsAllowed(). Exit status 77 (skipped, with the
# reason) where taskset or /proc is missing or cannot keep a process to one
# processor.
#
# The observable is kolvar's own: the threads of a folder run. With one
# file at a time the run has none but its own; with more it starts its
# workers before the walk's first line and ends them after the folder's
# last. The report goes to a pipe that is read up to the walk's first line
# and then left alone: the report is larger than the pipe holds, so kolvar
# waits, in the middle of the folder, with every worker it started, while
# its threads are counted in /proc.
set -u
work=$1
kolvar=$2
probe=$3
emulator=
failures=0

skip() {
  echo "skipped: $*"
  exit 77
}
command -v taskset >/dev/null 2>&1 || skip "no taskset on this system (util-linux)"
[ -d /proc/self/task ] || skip "no /proc/PID/task to count a process's threads in"

# The processors this shell may use, one a line, from taskset's list
# ("0-3,8,10-11").
allowed=$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | while IFS=- read -r from to; do
  seq "$from" "${to:-$from}"
done)
first=$(echo "$allowed" | sed -n 1p)
second=$(echo "$allowed" | sed -n 2p)
[ -n "$first" ] || skip "taskset did not say which processors this process may use"
taskset -c "$first" true 2>/dev/null || skip "taskset cannot keep a process to processor $first"

. "$(dirname "$0")/kolvar_test_lib.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD
printf 'pw-one\n' >pw
# 400 files of 207-character names: report lines of some 420 bytes, 170 KB
# in all against a pipe of 64 KiB.
long=$(printf '%0200d' 0)
mkdir src
i=0
while [ $i -lt 400 ]; do
  printf 'file %s\n' $i >"src/$long$i.txt"
  i=$((i + 1))
done

# run_threads CPUS [OPTION...]: encrypts a copy of src kept to the
# processors CPUS; threads is then the count of kolvar's threads once the
# walk had begun ("none" when it never began).
run_threads() {
  cpus=$1
  shift
  rm -rf tree report.fifo && cp -R src tree && mkfifo report.fifo || exit 1
  taskset -c "$cpus" "$kolvar" encrypt "$@" --password-file pw tree >report.fifo 2>run.err &
  pid=$!
  exec 3<report.fifo
  threads=none
  while IFS= read -r line <&3; do
    case $line in
      Encrypting:*)
        threads=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 | wc -l)
        break
        ;;
    esac
  done
  cat <&3 >/dev/null
  exec 3<&-
  wait "$pid"
  rc=$?
  what="taskset -c $cpus kolvar encrypt $*"
  [ "$rc" = 0 ] || fail "$what: exit $rc; stderr: $(cat run.err)"
  [ "$(find tree -name '*-' | wc -l)" = 400 ] || fail "$what: not every file has its container"
  echo "$what: $threads thread(s)"
}

# ---- one processor
got=$($probe)
echo "processors allowed without taskset: $got"
got=$(taskset -c "$first" "$probe")
[ "$got" = 1 ] || fail "taskset -c $first: SystemProcessorsAllowed() gave $got, expected 1"

run_threads "$first" --jobs 1
serial=$threads
run_threads "$first"
[ "$threads" = "$serial" ] ||
  fail "taskset -c $first: the default run has $threads thread(s), --jobs 1 has $serial"
[ "$threads" = 1 ] || fail "taskset -c $first: the default run has $threads thread(s), expected 1"
# The count sees workers where there are any: --jobs, given, is taken
# whatever the affinity.
run_threads "$first" --jobs 2
if [ "$threads" = none ] || [ "$threads" -le "$serial" ]; then
  fail "taskset -c $first --jobs 2: $threads thread(s), no more than --jobs 1's $serial"
fi

# ---- two processors: as many jobs as SystemProcessorsAllowed() says (2,
# or 1 under a CPU quota of one)
if [ -n "$second" ]; then
  jobs=$(taskset -c "$first,$second" "$probe")
  case $jobs in
    1 | 2) ;;
    *) fail "taskset -c $first,$second: SystemProcessorsAllowed() gave $jobs, expected 1 or 2" ;;
  esac
  run_threads "$first,$second" --jobs "$jobs"
  explicit=$threads
  run_threads "$first,$second"
  [ "$threads" = "$explicit" ] ||
    fail "taskset -c $first,$second: the default run has $threads thread(s), --jobs $jobs has $explicit"
else
  echo "note: one processor only; the case of two is not run"
fi

finish "kolvar's default --jobs"
