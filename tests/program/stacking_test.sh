#!/bin/sh
# stacking_test.sh -- a click into a mail window under the toolbar leaves the toolbar above it on the display
# usage: stacking_test.sh KOLV32 DEMO-DRIVER MAILCLIENT EMULATOR
# Runs on the session's display (test.sh's own Xvfb, without a window
# manager, where Wine's windows are unmanaged) and reads the stacking the
# X server itself has, which Windows' own order need not match: a real X
# click (xdotool) into the mail window, then the order of the two windows
# by xwininfo, which lists the root's children top first.
set -u
kolv32=$1
driver_exe=$2
mailclient=$3
emulator=$4
skip=77

if [ -z "${DISPLAY:-}" ]; then
  echo "no display: skipped (./test.sh gives the tests one)"
  exit $skip
fi
for tool in xdotool xwininfo; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool is missing: skipped"; exit $skip; }
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
driver() { $emulator "$driver_exe" "$@"; }

# Which of the two windows the X server has on top: "toolbar" or "mail".
on_top() {
  xwininfo -root -children | grep -E '"(KOLVAR Desktop|Stacking test)"' | head -n 1 |
    sed -e 's/.*"KOLVAR Desktop".*/toolbar/' -e 's/.*"Stacking test".*/mail/'
}

# The toolbar opens at its stored place, or at (460, 20); the mail window
# lies under it.
rm -f "$(dirname "$kolv32")/KOLVAR.INI"
$emulator "$mailclient" --caption "Stacking test" --x 380 --y 0 &
mail_pid=$!
driver wait-visible "Stacking test" 20000 || fail "no mail window"
$emulator "$kolv32" &
program_pid=$!
driver activate "Stacking test"
driver wait-visible "KOLVAR Desktop" 20000 || fail "no toolbar"
sleep 1
[ "$(on_top)" = toolbar ] || fail "before the click the mail window is on top"

# Into the mail window's body, away from the toolbar.
xdotool mousemove 600 300 click 1
sleep 1.5
[ "$(on_top)" = toolbar ] || fail "after a click into the mail window it covers the toolbar"
xwininfo -root -children | grep -E '"(KOLVAR Desktop|Stacking test)"'

driver close "KOLVAR Desktop" || true
wait $program_pid || true
driver close "Stacking test" || true
wait $mail_pid || true
rm -f "$(dirname "$kolv32")/KOLVAR.INI"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "toolbar stays on top: passed"
