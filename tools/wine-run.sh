#!/bin/sh
# wine-run.sh -- runs a Windows program under Wine in the project's private prefix
# CTest calls this as the emulator of the Windows build; run.sh uses it too.
# test.sh and run.sh start the display and the wineserver around it; alone it
# still works (Wine then starts a server of its own for the call).
root=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=$root/build/wineprefix}"
: "${KOLV_WINE:=/usr/lib/wine/wine64}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec "$KOLV_WINE" "$@"
