#!/usr/bin/env bash
# test.sh -- sets up a fresh machine, builds both trees, runs their tests
# Native tests run directly; the Windows tests run under Wine (one Xvfb
# display and one wineserver for the whole run, both stopped at the end).
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
source tools/wine-session.sh
source tools/full-disk.sh
kolv_ensure_packages "${KOLV_PACKAGES[@]}"

jobs=$(nproc)

cmake -G Ninja -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs"
cmake -G Ninja -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build/windows -j "$jobs"

trap 'kolv_stop_session; kolv_unmount_full_disk; kolv_remove_locked_file' EXIT
kolv_start_display
kolv_start_wine
kolv_mount_full_disk
kolv_make_locked_file

status=0
# One format for every tracked C and C++ source (.clang-format).
echo "== format"
unformatted=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --style=file --dry-run -Werror 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "not formatted (clang-format -i FILE):"
  echo "$unformatted"
  status=1
fi
echo "== layers"
tools/check-layers.sh || status=1
echo "== native tests"
kolv_with_full_disk ctest --test-dir build/native --output-on-failure -j "$jobs" || status=1
# The tests that start threads, under ThreadSanitizer: a report of a race
# ends the program with status 66 and leaves a log, and either fails.
echo "== ThreadSanitizer"
CC=clang CXX=clang++ cmake -G Ninja -S . -B build/tsan -DCMAKE_BUILD_TYPE=Release -DKOLV_TSAN=ON \
  >/dev/null
cmake --build build/tsan -j "$jobs"
rm -rf build/tsan/races && mkdir -p build/tsan/races
threaded='ParallelPack|PackSegment|SpareWorkers|ReadingAhead|FileRun'
threaded="$threaded|kolvar_end_to_end|kolvar_jobs|kolvar_default_jobs"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$PWD/build/tsan/races/race" \
  kolv_with_full_disk ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R "$threaded" ||
  status=1
if [ -n "$(ls build/tsan/races)" ]; then
  echo "ThreadSanitizer reports:" && cat build/tsan/races/*
  status=1
fi
if [ "${KOLV_LARGE:-}" = 1 ]; then
  echo "== large files (KOLV_LARGE=1)"
  sh tests/kolvar/large_files.sh "$PWD/build/large" "$PWD/build/native/kolvar" || status=1
fi
echo "== Windows tests under Wine"
ctest --test-dir build/windows --output-on-failure -j "$jobs" || status=1
exit $status
