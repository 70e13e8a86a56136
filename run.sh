#!/usr/bin/env bash
# run.sh [--alone] -- builds if needed and starts kolv32.exe under Wine
# With $DISPLAY set the program opens on that display beside the stand-in
# mail client with a sample message (--alone: the program only) and runs
# until its toolbar is closed. Without one it runs the headless demo under its own
# Xvfb: the stand-in mail client with a message, the program, its toolbar
# over the mail window, screenshots under build/screenshots/, then closes
# the toolbar (which stores its position) and exits 0. The demo also adds
# two correspondents through Setup. It starts from the program's defaults
# every time: a copy of kolv32.exe in build/demo/ with no KOLVAR.INI and no
# Kolvar11.psw, and a fresh C:\DOCS in the prefix; it writes nothing outside
# build/. tools/refresh-guide.sh runs it and puts the README's pictures into
# docs/.
set -eEuo pipefail
cd "$(dirname "$0")"
# A step that fails ends the demo; this says which.
trap 'echo "-- $0: line $LINENO failed: $BASH_COMMAND" >&2' ERR
source tools/packages.sh
source tools/wine-session.sh
kolv_ensure_packages "${KOLV_PACKAGES[@]}"

if [ ! -f build/windows/build.ninja ]; then
  cmake -G Ninja -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
fi
cmake --build build/windows --target kolv32 demo_driver kolv_mailclient_app

alone=""
for argument in "$@"; do
  case $argument in
    --alone) alone=1 ;;
    *) echo "usage: $0 [--alone]" >&2; exit 2 ;;
  esac
done

mailclient=$(find build/windows -name mailclient.exe -print -quit)
# The stand-in mail client with a message being written, in its own process.
start_mail() {
  tools/wine-run.sh "$mailclient" --caption "New Message" --to "Jane Doe <jane@example.org>" \
    --subject "Plans" --attach 'C:\DOCS\PLAN.TXT' \
    --body $'Dear Jane,\r\n\r\nthe plans for next week are attached.\r\n\r\nRegards,\r\nJohn' \
    --x 120 --y 90 &
  mail_pid=$!
}

trap kolv_stop_session EXIT
if [ -n "${DISPLAY:-}" ]; then
  kolv_start_wine
  if [ -z "$alone" ]; then
    start_mail
    echo "-- on $DISPLAY: the mail window \"New Message\"; click into it and kolv32's toolbar" \
      "(Encrypt, Decrypt, Setup) appears over it. Close the toolbar to end."
  else
    echo "-- on $DISPLAY: kolv32 alone; its toolbar appears over a window that holds a message" \
      "text control. Close the toolbar to end."
  fi
  status=0
  tools/wine-run.sh build/windows/kolv32.exe || status=$?
  if [ -z "$alone" ]; then
    kill "$mail_pid" 2>/dev/null || true
    wait "$mail_pid" 2>/dev/null || true
  fi
  exit $status
fi

kolv_start_display
kolv_start_wine
shots=build/screenshots
rm -rf "$shots"
mkdir -p "$shots"
# The program's folder for the demo, made afresh: what an earlier run left
# in its KOLVAR.INI (the captured text unchecked, the filters) or its
# database would change this run's steps.
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp build/windows/kolv32.exe "$demo/"
# The demo's own folder in the prefix, also afresh: a run that failed half
# way leaves its containers there.
docs="$WINEPREFIX/drive_c/DOCS"
rm -rf "$docs"
mkdir -p "$docs"
driver() { tools/wine-run.sh build/windows/demo_driver.exe "$@"; }
shoot() {
  import -display "$DISPLAY" -window root "$shots/$1.png"
  echo "-- screenshot: $shots/$1.png"
}
echo "-- headless demo on $DISPLAY"

start_mail
driver wait-visible "New Message" 20000

# Started in its folder, so that Setup's dialogs, which look in the current
# folder first, use the database beside the copy.
(cd "$demo" && exec ../../tools/wine-run.sh ./kolv32.exe) &
program_pid=$!
# The toolbar appears once the watch timer has seen the mail window active.
driver activate "New Message"
driver wait-visible "KOLVAR Desktop" 20000
shoot toolbar-over-mail

# Setup: the database password, then a correspondent added to the password
# settings; OK saves it beside kolv32.exe.
driver click "KOLVAR Desktop" "&Setup"
driver wait-visible "Kolvar database access" 20000
driver set-text "Kolvar database access" 101 "demo"
driver click "Kolvar database access" "&Ok"
driver wait-visible "Kolvar password settings" 20000
driver set-text "Kolvar password settings" 102 "jane@example.org"
driver set-text "Kolvar password settings" 103 "tulip"
driver set-text "Kolvar password settings" 108 "Jane at the office"
driver click "Kolvar password settings" "&Add"
driver set-text "Kolvar password settings" 102 "max@example.org"
driver set-text "Kolvar password settings" 103 "rose"
driver set-text "Kolvar password settings" 108 "Max, the printer"
driver click "Kolvar password settings" "&Add"
# The adds are posted: the picture waits until the list has drawn both.
driver wait-lines "Kolvar password settings" 110 2 20000
shoot password-settings
driver click "Kolvar password settings" "OK"
driver wait-gone "Kolvar password settings" 20000
echo "-- password database: $demo/Kolvar11.psw, $(stat -c %s "$demo/Kolvar11.psw") bytes"

# Encryption of the message and its attachment: the personal password
# opens Jane's stored password, OK encrypts PLAN.TXT and then the text.
printf 'Plans for next week\r\n\r\nMonday: the printer.\r\nTuesday: the budget.\r\n' > "$docs/PLAN.TXT"
cp "$docs/PLAN.TXT" "$demo/plan.txt"
driver activate "New Message"
driver click "KOLVAR Desktop" "&Encrypt"
driver wait-visible "Access to stored passwords" 20000
driver set-text "Access to stored passwords" 101 "demo"
driver click "Access to stored passwords" "&Ok"
encrypting="Kolvar Desktop Encryption "
driver wait-visible "$encrypting" 20000
driver wait-button "$encrypting" "&OK" 20000
# The dialog's refresh timer copies the mail window's caption and text into
# it; the picture shows them.
driver wait-holds "$encrypting" 181 "New Message" 20000
driver wait-holds "$encrypting" 109 "the plans for next week are attached" 20000
shoot operation-encrypt
driver click "$encrypting" "&OK"
driver wait-button "$encrypting" "C&lose" 60000
shoot report-encrypt
driver click "$encrypting" "C&lose"
driver wait-gone "$encrypting" 20000
driver body "New Message" > "$demo/armored.txt"
shoot mail-armored
[ -f "$docs/PLAN.TX-" ] && [ ! -f "$docs/PLAN.TXT" ] || { echo "-- the attachment was not encrypted" >&2; exit 1; }
grep -q "KOLVAR encrypted message" "$demo/armored.txt" || { echo "-- the message was not encrypted" >&2; exit 1; }
echo "-- encrypted: C:\\DOCS\\PLAN.TX- and the message text"

# Jane's answer arrives with the block; decryption restores the text in
# place and, with the container added, the file.
{ printf 'From:  Jane Doe <jane@example.org>\r\nSubject: Re: Plans\r\n\r\nJohn,\r\n\r\n'
  cat "$demo/armored.txt"
  printf '\r\n\r\nJane\r\n'; } > "$demo/received.txt"
tools/wine-run.sh "$mailclient" --received --caption "Re: Plans" --body-file "$demo/received.txt" \
  --x 180 --y 150 &
received_pid=$!
driver wait-visible "Re: Plans" 20000
driver activate "Re: Plans"
decrypting="Kolvar Desktop Decryption "
# The watch timer must have seen the received message before the press.
sleep 1
driver click "KOLVAR Desktop" "&Decrypt"
driver wait-visible "$decrypting" 20000
driver add-line "$decrypting" 105 'C:\DOCS\PLAN.TX-'
driver wait-button "$decrypting" "&OK" 20000
driver wait-holds "$decrypting" 181 "Re: Plans" 20000
driver wait-holds "$decrypting" 109 "KOLVAR encrypted message" 20000
shoot operation-decrypt
driver click "$decrypting" "&OK"
driver wait-button "$decrypting" "C&lose" 60000
shoot report-decrypt
driver click "$decrypting" "C&lose"
driver wait-gone "$decrypting" 20000
shoot mail-decrypted
cmp -s "$docs/PLAN.TXT" "$demo/plan.txt" || { echo "-- PLAN.TXT did not come back" >&2; exit 1; }
driver body "Re: Plans" | grep -q "the plans for next week" ||
  { echo "-- the message did not come back" >&2; exit 1; }
echo "-- decrypted: C:\\DOCS\\PLAN.TXT as it was, and the message text in place"
driver close "Re: Plans" || true
wait "$received_pid" || true

# A folder of letters, subfolders too: the settings take DOC and the
# subfolders, the open-file dialog goes to the folder and adds it whole.
# ARCHIVE.DOC is large enough for a picture of the report while it runs.
letters="$docs/LETTERS"
rm -rf "$letters" "$demo/letters"
mkdir -p "$letters/1994"
for name in JANE MAX PRINTER 1994/BUDGET 1994/PLANS; do
  printf 'Letter %s\r\n\r\nKind regards,\r\nJohn\r\n' "$name" > "$letters/$name.DOC"
  printf 'Notes on %s\r\n' "$name" > "$letters/$name.TXT"
done
head -c 24000000 /dev/urandom | base64 > "$letters/1994/ARCHIVE.DOC"
cp -r "$letters" "$demo/letters"
tools/wine-run.sh "$mailclient" --caption "Letters" --body "The letters, encrypted." \
  --x 150 --y 120 &
letters_pid=$!
driver wait-visible "Letters" 20000
driver activate "Letters"
sleep 1
# settings MODE-CAPTION EXTENSION: "Sett&ings" with the filter, one
# extension and the subfolders, then OK.
settings() {
  driver wait-holds "$1" 109 "The letters, encrypted." 20000
  driver click "$1" "Sett&ings"
  driver wait-visible "$2" 20000
  driver check "$2" "File extentions" 1
  for edit in 105 106 107 108 109 110; do driver set-text "$2" $edit ""; done
  driver set-text "$2" 105 "$3"
  driver check "$2" "&Access subdirectories" 1
  [ "$2" = "Encryption Settings" ] && shoot settings
  driver click "$2" "OK"
  driver wait-gone "$2" 20000
}
# add_letters MODE-CAPTION: the folder through "&Add resource" and "Add D&ir".
add_letters() {
  driver click "$1" "&Add resource"
  driver wait-visible "Resource selection" 20000
  driver set-text "Resource selection" 1152 'C:\DOCS\LETTERS'
  driver click "Resource selection" "OK"
  driver wait-text "Resource selection" 1088 'C:\DOCS\LETTERS' 20000
  [ "$1" = "$encrypting" ] && shoot resource-selection
  driver click "Resource selection" "Add D&ir"
  driver wait-gone "Resource selection" 20000
}
driver click "KOLVAR Desktop" "&Encrypt"
driver wait-visible "$encrypting" 20000
settings "$encrypting" "Encryption Settings" DOC
add_letters "$encrypting"
driver check "$encrypting" "Captured &text" 0
driver set-text "$encrypting" 101 "letters"
driver click "$encrypting" "&OK"
driver wait-button "$encrypting" "&Stop" 20000
shoot report-running
driver wait-button "$encrypting" "C&lose" 120000
shoot report-folder
driver click "$encrypting" "C&lose"
driver wait-gone "$encrypting" 20000
for name in JANE MAX PRINTER 1994/BUDGET 1994/PLANS 1994/ARCHIVE; do
  [ -f "$letters/$name.DO-" ] && [ ! -f "$letters/$name.DOC" ] ||
    { echo "-- $name.DOC was not encrypted" >&2; exit 1; }
done
[ "$(find "$letters" -name '*.TXT' | wc -l)" = 5 ] || { echo "-- a .TXT was touched" >&2; exit 1; }
echo "-- encrypted: the .DOC files under C:\DOCS\LETTERS, the .TXT files left as they were"
driver activate "Letters"
sleep 1
driver click "KOLVAR Desktop" "&Decrypt"
driver wait-visible "$decrypting" 20000
settings "$decrypting" "Decryption Settings" DO-
add_letters "$decrypting"
driver set-text "$decrypting" 101 "letters"
driver click "$decrypting" "&OK"
driver wait-button "$decrypting" "C&lose" 120000
driver click "$decrypting" "C&lose"
driver wait-gone "$decrypting" 20000
diff -r "$demo/letters" "$letters" >/dev/null ||
  { echo "-- C:\DOCS\LETTERS did not come back byte for byte" >&2; exit 1; }
echo "-- decrypted: C:\DOCS\LETTERS as it was, byte for byte"
driver close "Letters" || true
wait "$letters_pid" || true

driver close "KOLVAR Desktop"
status=0
wait "$program_pid" || status=$?
driver close "New Message" || true
wait "$mail_pid" || true
echo "-- kolv32.exe exited with $status; toolbar position stored in $demo/KOLVAR.INI:"
grep -A2 '^\[WINPOS\]' "$demo/KOLVAR.INI" || true
exit $status
