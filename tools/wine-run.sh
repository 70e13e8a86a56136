#!/bin/sh
# wine-run.sh -- runs a Windows program under Wine in the project's private prefix
# CTest calls this as the emulator of the Windows build; run.sh uses it too.
# test.sh and run.sh start the display and the wineserver around it; alone it
# still works (Wine then starts a server of its own for the call).
root=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=$root/build/wineprefix}"
: "${KOLV_WINE:=/usr/lib/wine/wine64}"
export WINEPREFIX
# KOLV_WINEDEBUG=+x11drv,+event (say) gives Wine's traces; quiet otherwise.
export WINEDEBUG="${KOLV_WINEDEBUG:--all}"
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A test program (a *_tests.exe) can, rarely and under load, end with
# ld.so's "Inconsistency detected by ld.so: dl-fini.c" assertion after its
# tests ran: a race in the loader as Wine's threads wind down at exit, not a
# result of the tests. Under load Wine also now and then fails to start a
# program at all: it ends with a failure status and not one byte of output
# (seen once in twenty rounds of the suite), which a test program that ran
# never does. Either way the program is run once more, and this says so.
# Only test programs, which start afresh, are repeated; a program with an
# effect (kolvar) never.
case ${1:-} in
  *_tests.exe)
    out=$(mktemp)
    err=$(mktemp)
    "$KOLV_WINE" "$@" >"$out" 2>"$err"
    rc=$?
    cat "$out"
    cat "$err" >&2
    again=
    if [ $rc -ne 0 ]; then
      if grep -q 'Inconsistency detected by ld.so: dl-fini.c' "$err"; then
        again="ld.so's assertion at the program's exit"
      elif [ ! -s "$out" ] && [ ! -s "$err" ]; then
        again="status $rc and no output: the program did not start"
      fi
    fi
    rm -f "$out" "$err"
    if [ -n "$again" ]; then
      echo "wine-run.sh: $again; running it once more" >&2
      exec "$KOLV_WINE" "$@"
    fi
    exit $rc
    ;;
esac
exec "$KOLV_WINE" "$@"
