#!/usr/bin/env bash
# repeat-tests.sh -- runs the Windows tests N times in one Wine session, to find those that fail only now and then
# Usage: tools/repeat-tests.sh N [more ctest arguments, e.g. -R ResourceSelection]
# Builds nothing: build/windows must be built. The session is the one test.sh
# starts (one display, one wineserver, the full disk and the locked file), so
# a round differs from a test.sh run only in what ran before it. Each round
# keeps its log and the screenshots of its failed waits in build/repeat/round-K;
# every failure is printed with its round and screenshot paths, then how often
# each test failed. Exits 1 when any round had a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-}
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/repeat-tests.sh N [ctest arguments...]" >&2
  exit 2
fi
shift
if [ ! -f build/windows/CTestTestfile.cmake ]; then
  echo "build/windows is not built; see README.md" >&2
  exit 2
fi
source tools/wine-session.sh
source tools/full-disk.sh

out="$PWD/build/repeat"
rm -rf "$out"
mkdir -p "$out"
failed_log=build/windows/Testing/Temporary/LastTestsFailed.log

trap 'kolv_stop_session; kolv_unmount_full_disk; kolv_remove_locked_file' EXIT
kolv_start_display
kolv_start_wine
kolv_mount_full_disk
kolv_make_locked_file

declare -A failures=()
total=0
for round in $(seq 1 "$rounds"); do
  dir="$out/round-$round"
  mkdir -p "$dir"
  rm -f "$failed_log"
  KOLV_SCREENSHOT_DIR="$dir/screenshots" ctest --test-dir build/windows --output-on-failure \
    -j "${KOLV_JOBS:-$(nproc)}" "$@" >"$dir/ctest.log" 2>&1 || true
  summary=$(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" || echo "no summary: see $dir/ctest.log")
  echo "round $round: $summary"
  if [ ! -s "$failed_log" ]; then continue; fi
  while IFS=: read -r _ name; do
    [ -n "$name" ] || continue
    total=$((total + 1))
    failures[$name]=$(( ${failures[$name]:-0} + 1 ))
    echo "  FAILED $name"
    # The harness names a test's screenshots Suite.Test, Suite.Test-2, ...
    shot="${name#wine.}"
    found=0
    for file in "$dir/screenshots/$shot".bmp "$dir/screenshots/$shot"-*.bmp; do
      if [ -f "$file" ]; then
        echo "    screenshot $file"
        found=1
      fi
    done
    if [ "$found" = 0 ]; then echo "    no screenshot (no wait ran out)"; fi
  done <"$failed_log"
done

echo "== $rounds rounds, $total failures"
for name in "${!failures[@]}"; do
  echo "  ${failures[$name]} of $rounds: $name"
done | sort -rn
[ "$total" = 0 ]
