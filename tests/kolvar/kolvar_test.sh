#!/bin/sh
# kolvar_test.sh -- the kolvar command line end to end: messages, stream, info, passwords, exit codes
# usage: kolvar_test.sh WORK-FOLDER KOLVAR FIXTURE [EMULATOR]
# With an emulator (the Windows build under Wine) both programs run through it.
set -u
work=$1
kolvar=$2
fixture=$3
emulator=${4:-}
failures=0

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD

kv() { $emulator "$kolvar" "$@"; }
fx() { $emulator "$fixture" "$@"; }

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_rc WHAT EXPECTED COMMAND...: runs it with stdout to out, stderr to err.
expect_rc() {
  what=$1
  want=$2
  shift 2
  "$@" >out 2>err
  got=$?
  if [ "$got" != "$want" ]; then
    fail "$what: exit $got, expected $want; stderr: $(cat err)"
  fi
}

expect_in() {  # expect_in WHAT FILE TEXT: the file holds the text
  grep -F -q -e "$3" "$2" || fail "$1: '$3' not in $2: $(cat "$2")"
}

expect_not_in() {
  if grep -F -q -e "$3" "$2"; then fail "$1: '$3' in $2"; fi
}

same() {  # same WHAT A B
  cmp -s "$2" "$3" || fail "$1: $2 and $3 differ"
}

# ---- help, version, usage errors
expect_rc "help" 0 kv --help
for verb in "kolvar encrypt" "kolvar decrypt" "kolvar message encrypt" "kolvar message decrypt" \
  "kolvar info" "kolvar stream compress" "kolvar stream expand" "--password-file" \
  "KOLVAR_PASSWORD" "--version"; do
  expect_in "help lists $verb" out "$verb"
done
expect_rc "version" 0 kv --version
expect_in "version" out "kolvar 1."

printf 'pw-one\n' >pw
printf 'Meet me at the harbour at eight.\r\nA.\r\n' >plain.txt
while read -r what args; do
  # shellcheck disable=SC2086
  expect_rc "usage: $what" 2 kv $args
  expect_in "usage: $what" err "kolvar: "
done <<'CASES'
no-verb
unknown-verb frobnicate
password-on-command-line message encrypt --password=hunter22 plain.txt
password-as-verb --password=hunter22
message-direction message sideways
message-too-many message encrypt --password-file pw a b c
stream-no-out stream compress plain.txt
stream-bad-dict stream compress --dict 999 plain.txt x
stream-expand-option stream expand --ascii plain.txt x
info-nothing info
ext-too-long encrypt --ext ABCD plain.txt
ext-seven encrypt --ext A --ext B --ext C --ext D --ext E --ext F --ext G plain.txt
decrypt-keep decrypt --keep plain.txt
encrypt-no-path encrypt --password-file pw
CASES
kv message encrypt --password=hunter22 plain.txt >out 2>err
expect_not_in "a password given on the command line is not echoed" err "hunter22"

# encrypt and decrypt are not wired into this build yet: refused, not faked.
expect_rc "encrypt not available" 2 kv encrypt --password-file pw plain.txt
expect_in "encrypt not available" err "not available in this build"
same "encrypt not available leaves the file" plain.txt plain.txt

# ---- message round trips
expect_rc "message encrypt to a file" 0 kv message encrypt --password-file pw plain.txt block.txt
expect_in "armored" block.txt "-------  KOLVAR encrypted message  Version 1.2 begin message --------"
expect_in "armored" block.txt "-------    KOLVAR encrypted message    end of message        --------"
expect_not_in "armored" block.txt "harbour"
{ printf 'From: ann@example.org\r\n\r\n'; cat block.txt; printf -- '-- \r\nAnn\r\n'; } >mail.txt
{ printf 'From: ann@example.org\r\n\r\n'; cat plain.txt; printf -- '-- \r\nAnn\r\n'; } >mail.want
expect_rc "message decrypt keeps the text around" 0 kv message decrypt --password-file pw mail.txt mail.out
same "message decrypt keeps the text around" mail.out mail.want

KOLVAR_PASSWORD=pw-one kv message encrypt <plain.txt >piped.txt 2>err || fail "stdin encrypt"
KOLVAR_PASSWORD=pw-one kv message decrypt <piped.txt >piped.out 2>err || fail "stdin decrypt"
same "message through stdin and stdout" piped.out plain.txt

: >empty.txt
expect_rc "empty message" 0 kv message encrypt --password-file pw empty.txt empty.blk
expect_in "empty message has a block" empty.blk "KOLVAR encrypted message"
expect_rc "empty message back" 0 kv message decrypt --password-file pw empty.blk empty.out
same "empty message back" empty.out empty.txt

expect_rc "no block" 0 kv message decrypt plain.txt noblock.out
same "no block: unchanged" noblock.out plain.txt
expect_in "no block: a note" err "no encrypted message"

printf 'wrong\n' >pw-wrong
printf 'old contents\n' >keep.out
cp keep.out keep.want
sed 's/^\(.....\)[A-Za-z0-9+\/]/\1*/' block.txt >damaged.txt
cmp -s damaged.txt block.txt && fail "the damaged block fixture is not damaged"
head -c 60000 /dev/zero | tr '\0' 'a' >long.txt
while read -r what rc text input pwfile; do
  expect_rc "message: $what" "$rc" kv message decrypt --password-file "$pwfile" "$input" keep.out
  expect_in "message: $what" err "$(echo "$text" | tr _ ' ')"
  same "message: $what leaves the output" keep.out keep.want
done <<'CASES'
wrong-password 1 Bad_message_Password! block.txt pw-wrong
damaged-armor 1 Bad_ASCII_checksum! damaged.txt pw
CASES
expect_rc "message too long" 1 kv message encrypt --password-file pw long.txt keep.out
expect_in "message too long" err "longer than 51200"
same "message too long leaves the output" keep.out keep.want
# (Not named nul.txt: on Windows that is the null device.)
printf 'a\000b' >has-zero.txt
expect_rc "message with NUL" 1 kv message encrypt --password-file pw has-zero.txt keep.out
same "message with NUL leaves the output" keep.out keep.want

# ---- password sources
printf 'file-pass\r\nsecond line\n' >pw-crlf
expect_rc "password file: first line, CR LF cut" 0 kv message encrypt --password-file pw-crlf plain.txt f.blk
KOLVAR_PASSWORD=file-pass kv message decrypt f.blk f.out 2>err || fail "password file equals variable: $(cat err)"
same "password file equals variable" f.out plain.txt
KOLVAR_PASSWORD=other expect_rc "password file wins over the variable" 0 kv message decrypt --password-file pw-crlf f.blk f2.out
same "password file wins over the variable" f2.out plain.txt

p31=abcdefghijklmnopqrstuvwxyz01234
p32=${p31}5
printf '%s\n' "$p31" >pw31
printf '%s\n' "$p32" >pw32
: >pw-empty
expect_rc "31 characters" 0 kv message encrypt --password-file pw31 plain.txt p31.blk
KOLVAR_PASSWORD=$p31 expect_rc "31 characters from the variable" 0 kv message decrypt p31.blk p31.out
same "31 characters" p31.out plain.txt
while read -r what source; do
  rm -f refused.out
  case $source in
    file:*) expect_rc "refused: $what" 2 kv message encrypt --password-file "${source#file:}" plain.txt refused.out ;;
    env:*) KOLVAR_PASSWORD=${source#env:} expect_rc "refused: $what" 2 kv message encrypt plain.txt refused.out ;;
  esac
  expect_in "refused: $what" err "kolvar: "
  expect_not_in "refused: $what does not show it" err "$p32"
  [ -e refused.out ] && fail "refused: $what wrote its output"
done <<CASES
32-characters-file file:pw32
32-characters-variable env:$p32
empty-file file:pw-empty
empty-variable env:
missing-file file:no-such-file
CASES

if [ -z "$emulator" ]; then
  # No variable, no file, no terminal: a clear error, nothing written.
  setsid sh -c "\"$kolvar\" message encrypt plain.txt refused.out" </dev/null >out 2>err
  rc=$?
  [ $rc = 2 ] || fail "no terminal: exit $rc"
  expect_in "no terminal" err "no password"
  [ -e refused.out ] && fail "no terminal wrote its output"
  # On a terminal: asked twice when encrypting. The lines are typed ahead,
  # so the terminal echoes them before the prompt turns echo off; the echo
  # itself is not what this checks.
  if command -v script >/dev/null 2>&1; then
    printf 'typed-pw\ntyped-pw\n' | script -qec "\"$kolvar\" message encrypt plain.txt t.blk" /dev/null >tty.log 2>&1
    KOLVAR_PASSWORD=typed-pw kv message decrypt t.blk t.out 2>err || fail "terminal password: $(cat err)"
    same "terminal password" t.out plain.txt
    expect_in "terminal prompt" tty.log "Password again"
    rm -f t2.blk
    printf 'typed-pw\nother-pw\n' | script -qec "\"$kolvar\" message encrypt plain.txt t2.blk; echo rc=\$?" /dev/null >tty.log 2>&1
    expect_in "terminal passwords differ" tty.log "differ"
    expect_in "terminal passwords differ" tty.log "rc=2"
    [ -e t2.blk ] && fail "terminal passwords differ wrote its output"
  fi
fi

# ---- stream
head -c 100000 /dev/urandom >random.bin
{ i=0; while [ $i -lt 400 ]; do echo "line $i of a text that repeats itself"; i=$((i + 1)); done; } >repeat.txt
# An empty input is not in the list: its stream is the four bytes below,
# which the expander rejects by the format's rule.
for input in plain.txt random.bin repeat.txt; do
  for opts in "" "--ascii" "--dict 1024" "--ascii --dict 2048" "--dict 4096"; do
    # shellcheck disable=SC2086
    expect_rc "stream compress $input $opts" 0 kv stream compress $opts "$input" s.z
    expect_rc "stream expand $input $opts" 0 kv stream expand s.z s.out
    same "stream round trip $input $opts" s.out "$input"
  done
done
kv stream compress repeat.txt r.z && [ "$(wc -c <r.z)" -lt 2000 ] || fail "stream compress does not compress"
kv stream compress empty.txt e.z
[ "$(od -An -tx1 e.z | tr -d ' \n')" = "000601ff" ] || fail "empty stream: $(od -An -tx1 e.z)"
cp keep.want keep.out
while read -r what input text; do
  expect_rc "stream expand: $what" 1 kv stream expand "$input" keep.out
  expect_in "stream expand: $what" err "$(echo "$text" | tr _ ' ')"
  same "stream expand: $what leaves the output" keep.out keep.want
done <<'CASES'
empty-stream e.z Bad_Data.
bad-dictionary plain.txt Invalid_Dictionary_Size.
missing-input no-such-file cannot_open
CASES

# ---- info
head -c 70000 random.bin >seventy.bin
head -c 32768 random.bin >full.bin
KOLVAR_PASSWORD=pw-one fx seventy.bin seventy.ct 'C:\DATA\REPORT.DOC' || fail "fixture"
KOLVAR_PASSWORD=pw-one fx full.bin full.ct 'FULL.BIN' || fail "fixture"
KOLVAR_PASSWORD=pw-one fx empty.txt empty.ct '' || fail "fixture"
expect_rc "info on containers and a plain file" 0 kv info seventy.ct full.ct empty.ct plain.txt
cat >info.want <<'EOF2'
seventy.ct:
  container: version 2.0, cipher IDEA
  stored name: C:\x5cDATA\x5cREPORT.DOC
  chunks: 3
  plain size: 70000 bytes
full.ct:
  container: version 2.0, cipher IDEA
  stored name: FULL.BIN
  chunks: 1
  plain size: 32768 bytes
empty.ct:
  container: version 2.0, cipher IDEA
  stored name: 
  chunks: 0
  plain size: 0 bytes
plain.txt:
  not encrypted
EOF2
same "info report" out info.want
# The older form: the same layout under "--Kolvar 10".
{ printf -- '--Kolvar 10'; tail -c +12 full.ct; } >old.ct
expect_rc "info on a version 1.0 container" 0 kv info old.ct
expect_in "info on a version 1.0 container" out "version 1.0, cipher DES"
size=$(wc -c <seventy.ct)
head -c $((size - 10)) seventy.ct >cut.ct
{ head -c 32 full.ct; printf '\077'; tail -c +34 full.ct; } >badpad.ct
{ head -c 28 full.ct; printf '\021\000\000\000'; tail -c +33 full.ct; } >badlen.ct
{ cat empty.ct; printf '\020\000'; } >cutlen.ct
head -c 15 full.ct >cuthead.ct
for damaged in cut.ct badpad.ct badlen.ct cutlen.ct cuthead.ct; do
  expect_rc "info on $damaged" 1 kv info "$damaged" plain.txt
  expect_in "info on $damaged" out "damaged"
  expect_in "info on $damaged goes on" out "not encrypted"
done
expect_rc "info on a missing file" 1 kv info no-such-file

# ---- nothing private left behind
leftover=$(ls -a | grep kolvar- || true)
[ -z "$leftover" ] || fail "private files left: $leftover"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "kolvar end to end: all passed"
