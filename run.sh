#!/usr/bin/env bash
# run.sh -- builds if needed and starts kolv32.exe under Wine
# With $DISPLAY set the program opens on that display. Without one it runs
# the headless demo under its own Xvfb and saves screenshots under
# build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
source tools/wine-session.sh
kolv_ensure_packages "${KOLV_PACKAGES[@]}"

if [ ! -f build/windows/build.ninja ]; then
  cmake -G Ninja -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
fi
cmake --build build/windows --target kolv32

trap kolv_stop_session EXIT
if [ -n "${DISPLAY:-}" ]; then
  kolv_start_wine
  tools/wine-run.sh build/windows/kolv32.exe
  exit $?
fi

kolv_start_display
kolv_start_wine
shots=build/screenshots
mkdir -p "$shots"
echo "-- headless demo on $DISPLAY"
status=0
tools/wine-run.sh build/windows/kolv32.exe || status=$?
import -display "$DISPLAY" -window root "$shots/desktop.png"
echo "-- kolv32.exe exited with $status; screenshot: $shots/desktop.png"
exit $status
