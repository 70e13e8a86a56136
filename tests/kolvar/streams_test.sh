#!/bin/sh
# streams_test.sh -- kolvar's standard streams, verify, info with the password, and --quiet, end to end
# usage: streams_test.sh WORK-FOLDER KOLVAR [EMULATOR]
# With an emulator (the Windows build under Wine) kolvar.exe runs through it;
# the checks of times and listings are made on this side, as a user would.
set -u
work=$1
kolvar=$2
emulator=${3:-}
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD
# Natively the private temporary files go here, where the test can see
# that none is left.
mkdir -p "$work/tmp" && TMPDIR=$work/tmp && export TMPDIR

# kolvar straight, without the capture of kv: a pipe must stay a pipe.
kp() { $emulator "$kolvar" "$@"; }

printf 'pw-one\n' >pw
printf 'another\n' >pw2
# More than a pipe holds (64 KiB), so that a reader that goes away is met
# while writing; text, so that the stream is shorter than the file.
head -c 600000 /dev/urandom | od -An -tx1 | head -c 1500000 >text.txt
head -c 100000 /dev/urandom >random.bin

# ---- encrypt --stdout and decrypt --stdout: round trips through pipes
cat text.txt | kp encrypt --stdout --password-file pw --name text.txt - >piped.tx- 2>err ||
  fail "encrypt --stdout from a pipe: $(cat err)"
kp encrypt --stdout --password-file pw random.bin 2>err >random.bi- ||
  fail "encrypt --stdout of a file: $(cat err)"
[ -e random.bin ] || fail "encrypt --stdout keeps its FILE"
kp decrypt --stdout --password-file pw piped.tx- 2>err | cmp -s - text.txt ||
  fail "pipe round trip: $(cat err)"
# Several containers make one stream, in the order given.
kp decrypt --stdout --password-file pw random.bi- piped.tx- 2>err >both.out ||
  fail "two containers to stdout: $(cat err)"
cat random.bin text.txt | cmp -s - both.out || fail "two containers: not the files in order"
[ ! -s err ] || fail "decrypt --stdout printed on success: $(cat err)"
# A container from --stdout is a container as any other: decrypted to a
# file, it takes the stored name's last character.
mkdir back && cp piped.tx- back/ && cp random.bi- back/
expect_rc "decrypt what --stdout wrote" 0 kv decrypt --password-file pw back
same "decrypt what --stdout wrote: from the pipe" back/piped.txt text.txt
same "decrypt what --stdout wrote: from the file" back/random.bin random.bin
# Nothing is left behind by a --stdout run, and the containers stay.
[ -e piped.tx- ] && [ -e random.bi- ] || fail "decrypt --stdout removed a container"
# (Natively only: Wine keeps files of its own there.)
[ -z "$emulator" ] && [ -n "$(ls -A tmp)" ] && fail "a --stdout run left files in TMPDIR: $(ls -A tmp)"
ls -a | grep -q kolvar-partial && fail "a --stdout run left a partial output"
# The stored name of standard input, by default and when given.
kv info piped.tx- >out 2>err
expect_in "--name is stored" out "stored name: text.txt"
cat random.bin | kp encrypt --stdout --password-file pw - >noname.bi- 2>err
kv info noname.bi- >out 2>err
expect_in "standard input's default name" out "stored name: stdin"
# A folder, several files, or a plain file are refused as they should be.
expect_rc "decrypt --stdout refuses a folder" 2 kv decrypt --stdout --password-file pw back
expect_rc "encrypt --stdout takes one FILE" 2 kv encrypt --stdout --password-file pw text.txt random.bin
expect_rc "--name without --stdout" 2 kv encrypt --name x --password-file pw text.txt
expect_rc "decrypt --stdout of a plain file" 1 kv decrypt --stdout --password-file pw random.bin
expect_in "decrypt --stdout of a plain file" err "random.bin  not encrypted"
expect_rc "decrypt --stdout, wrong password" 1 kv decrypt --stdout --password-file pw2 random.bi-
[ -s out ] && fail "decrypt --stdout under a wrong password wrote bytes"
if [ -z "$emulator" ]; then
  # The password never comes from standard input, which holds the data:
  # without a file, a variable or a terminal there is none. (setsid: no
  # terminal to ask on; Wine's console is not the test's to take away.)
  printf 'pw-one\n' | setsid -w "$kolvar" encrypt --stdout - >x.out 2>err
  rc=$?
  [ "$rc" = 2 ] || fail "a password from standard input: exit $rc, expected 2"
  expect_in "no password from standard input" err "no password"
  [ -s x.out ] && fail "a refused encrypt --stdout wrote bytes"
  expect_rc "the password file cannot be standard input" 2 \
    sh -c "'$kolvar' encrypt --stdout --password-file /dev/stdin - <text.txt"
fi

# ---- a pipe closed early: exit 1, said so, nothing on disk
kolvar_status() {  # kolvar_status COMMAND...: kolvar's exit status in "COMMAND | head -c 10"
  { kp "$@" 2>err; echo $? >status; } | head -c 10 >/dev/null
  cat status
}
: >status
before=$(ls -A | sort | cksum)
rc=$(kolvar_status decrypt --stdout --password-file pw piped.tx-)
[ "$rc" = 1 ] || fail "decrypt --stdout into a closed pipe: exit $rc, expected 1"
expect_in "decrypt --stdout into a closed pipe" err "piped.tx- not written in full"
rc=$(kolvar_status encrypt --stdout --password-file pw text.txt)
[ "$rc" = 1 ] || fail "encrypt --stdout into a closed pipe: exit $rc, expected 1"
expect_in "encrypt --stdout into a closed pipe" err "standard output did not take the whole container"
[ "$(ls -A | sort | cksum)" = "$before" ] || fail "a closed pipe left a file: $(ls -A)"
[ -z "$emulator" ] && [ -n "$(ls -A tmp)" ] && fail "a closed pipe left files in TMPDIR"

# ---- verify: an intact tree, a damaged container, a wrong password;
# nothing on disk changes
mkdir -p tree/sub/deeper
cp text.txt tree/a.txt && cp random.bin tree/sub/b.bin && cp random.bin tree/sub/deeper/c.bin
printf 'plain\n' >tree/notes.txt
expect_rc "make the tree" 0 kv encrypt --password-file pw --recurse --ext TXT --ext BIN tree
printf 'plain too\n' >tree/sub/readme.txt
# A leftover of an interrupted run, which only a run that writes removes.
printf 'x' >tree/sub/.kolvar-partial-1-1.tmp
# Natively the access times count too: set long before the last change,
# any read not told to leave them moves them (Wine's reads do). state
# reads every file, so they are set old after it and listed apart.
access_times() {
  [ -n "$emulator" ] && return
  find tree -type f -exec touch -a -d '2001-02-03 04:05:06' {} +
  find tree -type f -exec stat -c '%n %X' {} + | sort
}
state() {  # every entry with its size, times and checksum
  find tree -print | sort | while read -r f; do
    if [ -f "$f" ]; then echo "$f $(stat -c '%s %Y %Z' "$f") $(cksum <"$f")"; else echo "$f $(stat -c '%Y %Z' "$f")"; fi
  done
}
state >state.before
access_times >access.before
expect_rc "verify an intact tree" 0 kv verify --password-file pw --recurse --jobs 3 tree
expect_in "verify an intact tree" out "verify: 4 intact, 0 failed, 0 not opened under this password, 1 passed over"
expect_not_in "verify prints no report by default" out "Settings:"
expect_rc "verify --verbose" 0 kv verify --verbose --password-file pw --recurse tree
expect_in "verify --verbose names every container" out "b.bi- intact"
expect_in "verify --verbose gives the report" out "Verifying: tree"
expect_rc "verify under a wrong password" 1 kv verify --password-file pw2 --recurse tree
expect_in "verify under a wrong password" out "a.tx- not opened under this password"
expect_in "verify under a wrong password" out "verify: 0 intact, 0 failed, 4 not opened under this password, 1 passed over"
# Damage past the first chunk: a chunk's check fails later, and the
# container is named as damaged. 16 bytes hold the checked first byte of
# at least one 8-byte block.
cp tree/sub/b.bi- b.bi-.good
printf 'UUUUUUUUUUUUUUUU' | dd of=tree/sub/b.bi- bs=1 seek=70000 conv=notrunc 2>/dev/null
state >state.before
access_times >access.before
expect_rc "verify a damaged container" 1 kv verify --password-file pw --recurse --jobs 2 tree
expect_in "verify a damaged container" out "b.bi- damaged"
expect_in "verify a damaged container" out "verify: 3 intact, 1 failed, 0 not opened under this password, 1 passed over"
expect_not_in "verify names only the damaged one" out "a.tx-"
expect_rc "verify a damaged container under a wrong password" 1 kv verify --password-file pw2 tree/sub/b.bi-
[ -z "$emulator" ] && find tree -type f -exec stat -c '%n %X' {} + | sort >access.after
[ -z "$emulator" ] && same "verify leaves the access times" access.before access.after
state >state.after
same "verify changes nothing on disk (sizes, times, contents, entries)" state.before state.after
[ -e tree/sub/.kolvar-partial-1-1.tmp ] || fail "verify removed a leftover"
# decrypt --stdout of a container damaged later: the bytes before the
# failure went out, every one of them from a checked chunk, and it says so.
kp decrypt --stdout --password-file pw tree/sub/b.bi- >damaged.out 2>err
rc=$?
[ "$rc" = 1 ] || fail "decrypt --stdout of a damaged container: exit $rc, expected 1"
expect_in "decrypt --stdout of a damaged container" err "b.bi- damaged"
head -c "$(wc -c <damaged.out)" random.bin | cmp -s - damaged.out ||
  fail "decrypt --stdout of a damaged container wrote bytes that are not the file's"
[ "$(wc -c <damaged.out)" -lt 100000 ] || fail "decrypt --stdout gave a damaged container whole"
cp b.bi-.good tree/sub/b.bi-

# ---- info: the compressed size without the password, the original with it
expect_rc "info without a password" 0 kv info piped.tx-
expect_in "info without a password" out "compressed size: "
expect_not_in "info without a password" out "original size"
expect_not_in "info calls no size plain" out "plain size"
expect_rc "info with the password" 0 kv info --password-file pw piped.tx- random.bin
expect_in "info with the password" out "  original size: 1500000 bytes"
expect_in "info with the password" out "  verifies: yes"
expect_in "info with the password goes on" out "random.bin:"
KOLVAR_PASSWORD=another kv info piped.tx- >out 2>err
rc=$?
[ "$rc" = 1 ] || fail "info under a wrong password: exit $rc, expected 1"
expect_in "info under a wrong password" out "  verifies: no: a chunk failed its check"
expect_rc "info --verbose" 0 kv info --verbose random.bi-
expect_in "info --verbose lists the chunks" out "  chunk 4: offset "

# ---- --quiet prints nothing on success, and only the failure otherwise
mkdir quiet && cp text.txt quiet/q.txt && cp random.bin quiet/r.bin
for verb in encrypt verify decrypt; do
  expect_rc "$verb --quiet" 0 kv "$verb" --quiet --password-file pw quiet
  [ -s out ] && fail "$verb --quiet printed on stdout: $(cat out)"
  [ -s err ] && fail "$verb --quiet printed on stderr: $(cat err)"
done
same "--quiet round trip" quiet/q.txt text.txt
expect_rc "info --quiet" 0 kv info --quiet --password-file pw piped.tx-
[ -s out ] || [ -s err ] && fail "info --quiet printed on success"
kv encrypt --quiet --password-file pw quiet >/dev/null 2>&1
expect_rc "decrypt --quiet, wrong password" 1 kv decrypt --quiet --password-file pw2 quiet
[ -s out ] && fail "decrypt --quiet printed on stdout"
expect_in "decrypt --quiet names the failure on stderr" err "q.tx- skipped bad password"
expect_not_in "decrypt --quiet prints no report" err "Settings:"
expect_rc "--quiet and --verbose exclude each other" 2 kv verify --quiet --verbose --password-file pw quiet

finish "kolvar streams, verify, info, quiet"
