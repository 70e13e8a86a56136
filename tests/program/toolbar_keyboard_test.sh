#!/bin/sh
# toolbar_keyboard_test.sh -- with real X input, the toolbar never takes the mail window's keyboard and stays in reach after every dialog
# usage: toolbar_keyboard_test.sh KOLV32 DEMO-DRIVER WINDOW-PROBE MAILCLIENT EMULATOR
# Runs every case twice, each time on an Xvfb display of its own: once
# without a window manager (Wine's windows unmanaged: Wine itself moves the
# X focus and the stacking) and once under openbox (Wine's windows managed:
# the manager does). Each case begins with the mail window active, does what
# a user does, then asks X and the programs:
#   keys   the X focus is on the mail window, Win32 gives the keyboard to its
#          body, and letters typed without a click (the toolbar's access
#          letters among them) end up in the body's text and open nothing;
#   click  a real click where Encrypt is drawn opens the operation dialog.
set -u
kolv32=$1
driver_exe=$2
probe_exe=$3
mailclient=$4
emulator=$5
skip=77

for tool in xdotool xwininfo Xvfb openbox; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool is missing: skipped"; exit $skip; }
done

failures=0
results=""
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
driver() { $emulator "$driver_exe" "$@"; }
probe() { $emulator "$probe_exe" "$@"; }

mail="Keyboard test"
toolbar="KOLVAR Desktop"
encryption="Kolvar Desktop Encryption "
# Every window the toolbar can open: none may appear from typing.
ours='^(Kolvar Desktop (En|De)cryption |Kolvar database access|Kolvar password settings)$'

# Polls a command every 100 ms until it succeeds or SECONDS pass.
wait_for() {
  seconds=$1
  shift
  tries=$((seconds * 10))
  while [ $tries -gt 0 ]; do
    if "$@"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# The X window that carries CAPTION, as Wine names it.
x_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
x_window_shown() { [ -n "$(x_window "$1")" ]; }
x_window_gone() { [ -z "$(x_window "$1")" ]; }
x_focus_on() {
  focus_wanted=$(x_window "$1")
  [ -n "$focus_wanted" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$focus_wanted" ]
}
x_focus_name() {
  focus=$(xdotool getwindowfocus 2>/dev/null) || { echo "none"; return; }
  if [ "$(printf '0x%x' "$focus")" = "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" ]; then
    echo "the root window"
    return
  fi
  xdotool getwindowname "$focus" 2>/dev/null || echo "window $focus"
}
any_dialog_of_ours() { xdotool search --onlyvisible --name "$ours" >/dev/null 2>&1; }

# A real left click in the middle of the control TEXT of window CAPTION.
click_control() {
  area=$(probe rect "$1" "$2" | tr -d '\r') || return 1
  set -- $area
  xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) click 1
}
# A real click into a mail window's body, low down, away from the toolbar.
click_body() {
  area=$(probe rect "$1" "#1007" | tr -d '\r') || return 1
  set -- $area
  xdotool mousemove $((($1 + $3) / 2)) $(($4 - 20)) click 1
}
body_has() { driver body "$1" 2>/dev/null | grep -qF -- "$2"; }
win32_keyboard_in() {
  [ "$(probe keyboard | tr -d '\r')" = "$1|RICHEDIT|1007" ]
}

# Closes whatever of ours the checks opened, so the next case starts clean.
close_dialogs() {
  for caption in "$encryption" "Kolvar Desktop Decryption " "Kolvar password settings" \
                 "Kolvar database access"; do
    if ! x_window_gone "$caption"; then
      driver close "$caption" >/dev/null 2>&1
      wait_for 5 x_window_gone "$caption" || fail "$setting: \"$caption\" does not close"
    fi
  done
}

token_number=0
# The two checks after a case, in window TARGET; records one result line.
check() {
  name=$1
  target=$2
  keys=ok
  click=ok
  if ! wait_for 3 x_focus_on "$target"; then
    keys="FAIL(X focus on $(x_focus_name))"
  elif ! wait_for 3 win32_keyboard_in "$target"; then
    keys="FAIL(Win32 keyboard: $(probe keyboard | tr -d '\r'))"
  else
    token_number=$((token_number + 1))
    # s, e and d are the toolbar's access letters.
    token=" seed$token_number"
    xdotool type --delay 60 "$token"
    if ! wait_for 4 body_has "$target" "$token"; then
      keys="FAIL(\"$token\" not in the body)"
    fi
  fi
  if any_dialog_of_ours; then
    keys="$keys FAIL(typing opened $(xdotool getwindowname \
      "$(xdotool search --onlyvisible --name "$ours" | head -n 1)"))"
  fi
  close_dialogs
  if ! click_control "$toolbar" "&Encrypt" || ! wait_for 5 x_window_shown "$encryption"; then
    click="FAIL(no operation dialog)"
  fi
  close_dialogs
  case "$keys $click" in
    *FAIL*) fail "$setting $name: keys $keys, click $click" ;;
  esac
  results="$results
$setting	$name	keys $keys	click $click"
}

# Every case starts here: a real click into the mail body, and the mail
# window active.
start_case() {
  click_body "$mail" || fail "$setting: no mail body to click"
  wait_for 3 x_focus_on "$mail" || true
}

# Opens a modal dialog with a real click on the toolbar's BUTTON; true when
# CAPTION came and has the keyboard.
open_dialog() {
  click_control "$toolbar" "$1" || return 1
  wait_for 5 x_window_shown "$2" || { fail "$setting: \"$2\" did not open"; return 1; }
  wait_for 3 x_focus_on "$2" || { fail "$setting: \"$2\" has not the keyboard (X focus on $(x_focus_name))"; return 1; }
}

# The toolbar opens at (460, 20), over both mail windows: a click on
# Encrypt reaches it only while it is on top of them.
run_cases() {
  rm -f "$(dirname "$kolv32")/KOLVAR.INI"
  $emulator "$mailclient" --caption "$mail" --x 380 --y 0 &
  mail_pid=$!
  driver wait-visible "$mail" 20000 || fail "$setting: no mail window"
  start_case
  $emulator "$kolv32" &
  program_pid=$!
  driver wait-visible "$toolbar" 20000 || fail "$setting: no toolbar"
  check "toolbar appears" "$mail"

  start_case
  if open_dialog "&Encrypt" "$encryption"; then
    click_control "$encryption" "&Cancel"
    wait_for 5 x_window_gone "$encryption" || fail "$setting: Cancel did not close it"
  fi
  close_dialogs
  check "Encrypt, Cancel clicked" "$mail"

  start_case
  if open_dialog "&Encrypt" "$encryption"; then
    xdotool key Escape
    wait_for 5 x_window_gone "$encryption" || fail "$setting: Escape did not close it"
  fi
  close_dialogs
  check "Encrypt, Escape" "$mail"

  start_case
  if open_dialog "&Setup" "Kolvar database access"; then
    xdotool key Escape
    wait_for 5 x_window_gone "Kolvar database access" || fail "$setting: Escape did not close it"
  fi
  close_dialogs
  check "Setup, Escape" "$mail"

  # A window of another program without a message text, below the mail.
  start_case
  $emulator "$mailclient" --received --height 40 --caption "Other window" --x 60 --y 560 &
  other_pid=$!
  driver wait-visible "Other window" 20000 || fail "$setting: no other window"
  click_body "Other window"
  wait_for 3 x_focus_on "Other window" || true
  click_body "$mail"
  check "another window, then a click into the mail" "$mail"
  driver close "Other window" >/dev/null 2>&1
  wait $other_pid

  # A second mail window opened over the first becomes the active one.
  start_case
  $emulator "$mailclient" --caption "Second mail" --x 420 --y 40 &
  second_pid=$!
  driver wait-visible "Second mail" 20000 || fail "$setting: no second mail window"
  check "a second mail window opened over it" "Second mail"
  driver close "Second mail" >/dev/null 2>&1
  wait $second_pid

  driver close "$toolbar" >/dev/null 2>&1
  wait $program_pid
  driver close "$mail" >/dev/null 2>&1
  wait $mail_pid
  rm -f "$(dirname "$kolv32")/KOLVAR.INI"
}

# An Xvfb display of our own; its number in $new_display.
xvfb_pid=""
wm_pid=""
start_display() {
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for 10 test -s "$fdfile" || { rm -f "$fdfile"; return 1; }
  new_display=":$(head -n 1 "$fdfile" | tr -d '[:space:]')"
  rm -f "$fdfile"
}
stop_display() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  wm_pid=""
  xvfb_pid=""
}

# Wine decides per process, at its start, whether its windows are managed;
# the setting is put back as it was, whatever happens to the test.
x11_key='HKCU\Software\Wine\X11 Driver'
managed_before=$($emulator reg query "$x11_key" /v Managed 2>/dev/null | tr -d '\r' |
  sed -n 's/.*REG_SZ[[:space:]]*//p')
set_managed() {
  $emulator reg add "$x11_key" /v Managed /d "$1" /f </dev/null >/dev/null 2>&1
}
restore() {
  stop_display
  if [ -n "$managed_before" ]; then set_managed "$managed_before"
  else $emulator reg delete "$x11_key" /v Managed /f </dev/null >/dev/null 2>&1; fi
}
trap restore EXIT
trap 'exit 1' INT TERM HUP

for setting in "no window manager" "openbox"; do
  start_display || { fail "$setting: Xvfb did not start"; continue; }
  export DISPLAY=$new_display
  if [ "$setting" = openbox ]; then
    set_managed Y
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    # openbox is up once it has claimed the screen.
    wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
      fail "openbox did not start"
  else
    set_managed N
  fi
  run_cases
  stop_display
done

echo "case results:$results"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the toolbar leaves the keyboard to the mail window: passed"
