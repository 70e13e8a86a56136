#!/usr/bin/env bash
# campaign.sh -- every fuzz target for a given time, a few at once, and a table of what each reached
# usage: fuzz/campaign.sh SECONDS PARALLEL FUZZ-BUILD SEEDS OUT [TARGET...]
# FUZZ-BUILD is a tree configured with -DKOLV_FUZZ=ON and built; SEEDS the
# folder fuzz/make-seeds.sh wrote. The targets (all of fuzz/ by default)
# are copied to OUT/bin first, so that a rebuild meanwhile changes nothing;
# each grows its corpus in OUT/corpus/TARGET from the seeds, logs to
# OUT/logs/TARGET.log and leaves what it found in OUT/findings. The file
# targets keep their folders on /dev/shm. FUZZ_FLAGS, when set, is added
# to every target's libFuzzer flags (-max_len=4096, say). Exit status 1
# when any target found something.
set -u
seconds=$1
parallel=$2
build=$3
seeds=$4
out=$5
shift 5
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$(dirname "$0")"/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p "$out/bin" "$out/corpus" "$out/logs" "$out/findings"
for target in "${targets[@]}"; do
  cp "$build/fuzz/$target" "$out/bin/$target" || exit 2
done

run_one() {
  local target=$1
  mkdir -p "$out/corpus/$target"
  [ -d "$seeds/$target" ] && cp -n "$seeds/$target"/* "$out/corpus/$target/" 2>/dev/null
  # shellcheck disable=SC2086 # the flags are words
  "$out/bin/$target" -max_total_time="$seconds" -print_final_stats=1 ${FUZZ_FLAGS:-} \
    -artifact_prefix="$out/findings/$target-" "$out/corpus/$target" >"$out/logs/$target.log" 2>&1
  echo "$target: ended with status $? at $(date -u +%H:%M:%S)"
}

echo "campaign: ${#targets[@]} targets, $seconds s each, $parallel at once, from $(date -u +%H:%M:%S)"
running=0
for target in "${targets[@]}"; do
  if [ $running -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait

# The table: executions and their rate from libFuzzer's final statistics,
# coverage (edges) when the corpus was loaded and at the end.
status=0
printf '%-26s %12s %9s %9s %9s %9s %8s %s\n' target executions exec/s cov-start cov-end ft-end corpus findings
for target in "${targets[@]}"; do
  log=$out/logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  start=$(grep -m1 'INITED' "$log" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  end=$(grep 'cov: ' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  features=$(grep 'ft: ' "$log" | tail -1 | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corpus=$(ls "$out/corpus/$target" | wc -l)
  found=$(ls "$out/findings" | grep -c "^$target-")
  [ "$found" -ne 0 ] && status=1
  printf '%-26s %12s %9s %9s %9s %9s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" "${start:-?}" \
    "${end:-?}" "${features:-?}" "$corpus" "$found"
done
exit $status
