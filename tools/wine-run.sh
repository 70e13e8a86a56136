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

# A test program (a *_tests.exe) can, rarely and under load, end with
# ld.so's "Inconsistency detected by ld.so: dl-fini.c" assertion after its
# tests ran: a race in the loader as Wine's threads wind down at exit, not a
# result of the tests, which are then repeated once. Only test programs,
# which start afresh, are repeated; a program with an effect (kolvar) never.
case ${1:-} in
  *_tests.exe)
    err=$(mktemp)
    "$KOLV_WINE" "$@" 2>"$err"
    rc=$?
    cat "$err" >&2
    if [ $rc -ne 0 ] && grep -q 'Inconsistency detected by ld.so: dl-fini.c' "$err"; then
      rm -f "$err"
      echo "wine-run.sh: ld.so's assertion at the program's exit; running it once more" >&2
      exec "$KOLV_WINE" "$@"
    fi
    rm -f "$err"
    exit $rc
    ;;
esac
exec "$KOLV_WINE" "$@"
