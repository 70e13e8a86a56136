#!/usr/bin/env bash
# run.sh -- builds the Windows benchmark of the report window's progress bar and runs it under Wine
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if [ ! -f build/windows/build.ninja ]; then
  cmake -G Ninja -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
fi
cmake --build build/windows --target report_progress_bench
source tools/wine-session.sh
trap kolv_stop_session EXIT
if [ -z "${DISPLAY:-}" ]; then kolv_start_display; fi
kolv_start_wine
tools/wine-run.sh build/windows/report_progress_bench.exe
