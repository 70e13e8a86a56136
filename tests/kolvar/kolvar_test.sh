#!/bin/sh
# kolvar_test.sh -- the kolvar command line end to end: messages, stream, info, passwords, exit codes
# usage: kolvar_test.sh WORK-FOLDER KOLVAR FIXTURE [EMULATOR]
# With an emulator (the Windows build under Wine) both programs run through it.
# Folder runs list entries in the file system's order, which Wine's listing
# need not share: report lines of one folder resource are compared as a set.
set -u
work=$1
kolvar=$2
fixture=$3
emulator=${4:-}
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"

# The work folder sits deep, at 150 characters or more, so that no path
# buffer of the runs holds only the old 128-character paths.
while [ ${#work} -lt 150 ]; do work=$work/folder_with_a_rather_long_name; done
rm -rf "$1" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD
# Natively the private temporary files go here, where the test can see
# that none is left.
mkdir -p "$work/tmp" && TMPDIR=$work/tmp && export TMPDIR

fx() { $emulator "$fixture" "$@"; }

# ---- help, version, usage errors
expect_rc "help" 0 kv --help
for verb in "kolvar encrypt" "kolvar decrypt" "kolvar verify" "kolvar message encrypt" "kolvar message decrypt" \
  "kolvar info" "kolvar stream compress" "kolvar stream expand" "kolvar db list" \
  "kolvar db add" "kolvar db remove" "kolvar db passwd" "--password-file" "KOLVAR_PASSWORD" \
  "--db-password-file" "KOLVAR_DB" "--version"; do
  expect_in "help lists $verb" out "$verb"
done
mv out help.out
expect_rc "help verb" 0 kv help
same "help verb" out help.out
expect_rc "version" 0 kv --version
expect_in "version" out "kolvar 1."
# Every verb explains itself, by --help and by the help verb alike.
for verb in encrypt decrypt verify "message encrypt" "message decrypt" info "stream compress" \
  "stream expand" "db list" "db add" "db remove" "db passwd" message stream db; do
  # shellcheck disable=SC2086
  expect_rc "$verb --help" 0 kv $verb --help
  expect_in "$verb --help" out "Usage: kolvar $verb"
  mv out verb-help.out
  # shellcheck disable=SC2086
  expect_rc "help $verb" 0 kv help $verb
  same "help $verb" out verb-help.out
done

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
# Arguments with "*", which the table's word splitting would expand.
expect_rc "usage: ext-star-not-first" 2 kv encrypt --ext DOC --ext '*' plain.txt
expect_rc "usage: ext-star-inside" 2 kv encrypt --ext 'D*C' plain.txt
expect_rc "usage: path-with-star" 2 kv encrypt --password-file pw '*.txt'
# A secret typed as an option is refused, unshown, pointing to the option
# that takes it from a file.
for option in --password=hunter22 --db-password=hunter22 --message-password=hunter22 \
  --new-db-password=hunter22 --db-password; do
  expect_rc "secret option $option" 2 kv db add jane@example.org "$option"
  expect_in "secret option $option" err "${option%%=*}-file FILE"
  expect_not_in "secret option $option is not echoed" err "hunter22"
done
# An unknown option is named, without what follows its "=".
while read -r what option args; do
  # shellcheck disable=SC2086
  expect_rc "unknown option: $what" 2 kv $args "$option" plain.txt
  expect_in "unknown option: $what" err "unknown option ${option%%=*}"
  expect_not_in "unknown option: $what" err "hunter22"
done <<'CASES'
top-level --frobnicate
verb --frobnicate=hunter22 encrypt
nested --frobnicate=hunter22 message decrypt
other-verb's --keep decrypt
CASES
# A --jobs that is not a count of files says what it takes. The path does
# not exist, so a value let through ends with 1, not with files changed.
for jobs in abc 0 -3 99999999999 257 1.5 ''; do
  expect_rc "usage: --jobs '$jobs'" 2 kv encrypt --password-file pw --jobs "$jobs" no-such-file
  expect_in "usage: --jobs '$jobs'" err \
    "kolvar: encrypt: --jobs takes a whole number of files from 1 to 256, not \"$jobs\""
done
expect_rc "usage: decrypt --jobs=0" 2 kv decrypt --password-file pw --jobs=0 no-such-file
expect_in "usage: decrypt --jobs=0" err "kolvar: decrypt: --jobs takes a whole number"
expect_rc "usage: an earlier bad --jobs" 2 kv encrypt --password-file pw --jobs x --jobs 2 no-such-file
expect_in "usage: an earlier bad --jobs" err "not \"x\""
expect_rc "--jobs 256 is taken" 1 kv encrypt --password-file pw --jobs 256 no-such-file
expect_in "--jobs 256 is taken" out "no-such-file file not found"

# ---- message round trips
expect_rc "message encrypt to a file" 0 kv message encrypt --password-file pw plain.txt block.txt
expect_in "armored" block.txt "-------  KOLVAR encrypted message  Version 1.2 begin message --------"
expect_in "armored" block.txt "-------    KOLVAR encrypted message    end of message        --------"
expect_not_in "armored" block.txt "harbour"
{ printf 'From: ann@example.org\r\n\r\n'; cat block.txt; printf -- '-- \r\nAnn\r\n'; } >mail.txt
{ printf 'From: ann@example.org\r\n\r\n'; cat plain.txt; printf -- '-- \r\nAnn\r\n'; } >mail.want
expect_rc "message decrypt keeps the text around" 0 kv message decrypt --password-file pw mail.txt mail.out
same "message decrypt keeps the text around" mail.out mail.want

# "--" ends the options: a file whose name begins with "-", after an
# option given as --opt=VALUE.
cp plain.txt ./-dash.txt
expect_rc "-- ends the options" 0 kv message encrypt --password-file=pw -- -dash.txt ./-dash.blk
expect_rc "-- ends the options: back" 0 kv message decrypt ./-dash.blk --password-file pw dash.out
same "-- ends the options" dash.out plain.txt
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
# A mail of 100,000 characters as the program leaves an overlong text it
# encrypted in part: the block of the first 51,200, then the rest in the
# clear, together longer than any block's buffer. It decrypts whole.
awk 'BEGIN { srand(7); for (n = 0; n < 100000; n++)
  if (n % 64 == 62) { printf "\r\n"; n++ } else printf "%c", 97 + int(rand() * 8) }' |
  head -c 100000 >letter100k.txt
head -c 51200 letter100k.txt >first-part.txt
tail -c +51201 letter100k.txt >rest.txt
expect_rc "overlong mail: the first part" 0 kv message encrypt --password-file pw first-part.txt first-part.blk
cat first-part.blk rest.txt >mail100k.txt
[ "$(wc -c <mail100k.txt)" -gt 64512 ] || fail "overlong mail: the mail is no longer than the buffer"
expect_rc "overlong mail decrypts" 0 kv message decrypt --password-file pw mail100k.txt mail100k.out
same "overlong mail decrypts" mail100k.out letter100k.txt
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
  compressed size: 70000 bytes
full.ct:
  container: version 2.0, cipher IDEA
  stored name: FULL.BIN
  chunks: 1
  compressed size: 32768 bytes
empty.ct:
  container: version 2.0, cipher IDEA
  stored name: 
  chunks: 0
  compressed size: 0 bytes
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

# ---- encrypt and decrypt: files and folders
# The separator the program puts after a folder's name and inside paths.
sep=/
[ -n "$emulator" ] && sep='\'
native_path() { printf '%s' "$1" | tr / "$sep"; }
# The container's name: the last character replaced by "-".
container_name() { printf '%s-' "${1%?}"; }

# The lines of one folder resource come in the listing's order; sorted, the
# rest of the report stays exact line by line.
normalize() {
  awk '
    function flush(   i) {
      fflush()
      for (i = 0; i < n; i++) print block[i] | "LC_ALL=C sort"
      close("LC_ALL=C sort")
      n = 0
    }
    inblock && /^(En|De)crypted files: / { flush(); inblock = 0 }
    inblock { block[n++] = $0; next }
    { print }
    /^(En|De)crypting: / { inblock = 1; n = 0 }
    END { if (inblock) flush() }
  ' "$1"
}
same_report() {  # same_report WHAT EXPECTED: out holds the report
  normalize out >out.norm
  normalize "$2" >want.norm
  cmp -s out.norm want.norm || fail "$1: report differs: $(diff want.norm out.norm)"
}
report_head() {  # report_head FILTER-TEXT SUBDIRS-TEXT
  printf '%s\n' "KOLVAR Desktop version 1.2 - Report list" "" "Settings:" \
    "File extentions:  $1" "Subdirs: $2"
}
snapshot() {  # snapshot DIR: every file's path and checksum
  (cd "$1" && find . -type f | LC_ALL=C sort | while IFS= read -r f; do
    printf '%s %s\n' "$f" "$(cksum <"$f")"
  done)
}
is_container() { [ "$(head -c 11 "$1")" = "--Kolvar 20" ]; }

# The tree: nested folders, sizes from 6 bytes to over 64 KiB, mixed and
# lower case names, a name without an extension, a two-letter extension.
rm -rf tree orig && mkdir -p tree/sub/deep
printf 'hello\n' >tree/a.txt
{ i=0; while [ $i -lt 80 ]; do echo "Quarterly report, line $i"; i=$((i + 1)); done; } >tree/Report.Doc
head -c 100000 random.bin >tree/sub/big.bin
head -c 20000 repeat.txt >tree/sub/notes.txt
printf 'read me\n' >tree/sub/deep/readme
head -c 3000 random.bin >tree/sub/deep/data.tx
printf 'not walked\n' >tree/.dotfile
cp -R tree orig
all_files="a.txt Report.Doc sub/big.bin sub/notes.txt sub/deep/readme sub/deep/data.tx"
top_files="a.txt Report.Doc"
snapshot orig >orig.snap

# The patterns below must reach the program as they are.
set -f
# One row: the options of each direction, the report's settings lines, the
# files the filter takes and how many files the walk meets.
while IFS='|' read -r what encopts decopts encfilter decfilter subdirs taken seen; do
  # shellcheck disable=SC2086
  expect_rc "tree $what: encrypt" 0 kv encrypt --password-file pw $encopts tree
  {
    report_head "$encfilter" "$subdirs"
    printf '%s\n' "" "Encrypting: tree$sep"
    for f in $taken; do
      name=${f##*/}
      printf '%s encrypted in %s\n' "$name" "$(container_name "$name")"
    done
    set -- $taken
    printf '%s\n' "Encrypted files: $#" "Skipped files: 0" "Total files: $seen" "" \
      "Total ecrypted files: $#" "Total files: $seen"
  } >want
  same_report "tree $what: encrypt" want
  for f in $all_files; do
    case " $taken " in
      *" $f "*)
        [ -e "tree/$f" ] && fail "tree $what: $f still there"
        is_container "tree/$(container_name "$f")" || fail "tree $what: no container for $f" ;;
      *) same "tree $what: $f left alone" "tree/$f" "orig/$f" ;;
    esac
  done
  same "tree $what: dot names are passed over" tree/.dotfile orig/.dotfile

  # shellcheck disable=SC2086
  expect_rc "tree $what: decrypt" 0 kv decrypt --password-file pw $decopts tree
  {
    report_head "$decfilter" "$subdirs"
    printf '%s\n' "" "Decrypting: tree$sep"
    for f in $taken; do printf '%s decrypted \n' "${f##*/}"; done
    set -- $taken
    printf '%s\n' "Decrypted files: $#" "Skipped files: 0" "Total files: $seen" "" \
      "Total decrypted files: $#" "Total files: $seen"
  } >want
  same_report "tree $what: decrypt" want
  snapshot tree >tree.snap
  same "tree $what: every byte and name restored" tree.snap orig.snap
done <<CASES
whole tree|--recurse|--recurse|None|None|Analyse|$all_files|6
top folder only|||None|None|Skip|$top_files|2
filter, one- and two-letter patterns|--recurse --ext doc --ext t?t --ext tx|--recurse --ext ??- --ext ?-|DOC T?T TX |??- ?- |Analyse|a.txt Report.Doc sub/notes.txt sub/deep/data.tx|6
star and three marks|--recurse --ext *|--recurse --ext ???|* |??? |Analyse|$all_files|6
CASES
set +f

# A wrong password: every container reported and kept, nothing written.
expect_rc "wrong password: encrypt" 0 kv encrypt --password-file pw --recurse tree
snapshot tree >before.snap
expect_rc "wrong password: decrypt" 1 kv decrypt --password-file pw-wrong --recurse tree
{
  report_head None Analyse
  printf '%s\n' "" "Decrypting: tree$sep"
  for f in $all_files; do
    printf '%s skipped bad password\n' "$(native_path "tree/$(container_name "$f")")"
  done
  printf '%s\n' "Decrypted files: 0" "Skipped files: 6" "Total files: 6" "" \
    "Total decrypted files: 0" "Total files: 6"
} >want
same_report "wrong password" want
snapshot tree >after.snap
same "wrong password changes nothing and creates no file" after.snap before.snap
expect_rc "right password after a wrong one" 0 kv decrypt --password-file pw --recurse tree
snapshot tree >tree.snap
same "right password after a wrong one" tree.snap orig.snap

# --jobs: the report, the containers and the restored files are those of
# one job, byte for byte. Two copies made alike list alike, so the reports
# compare whole, folder order included. The tree has a few hundred files
# in nested folders, one over a chunk, and lines that are not a worker's:
# a leftover the walk removes between files, a file that is already a
# container, one left alone, and a resource given as a single file.
rm -rf jobs.src && mkdir -p jobs.src
d=0
while [ $d -lt 4 ]; do
  s=0
  while [ $s -lt 3 ]; do
    mkdir -p "jobs.src/d$d/s$s"
    f=0
    while [ $f -lt 20 ]; do
      printf 'file %s of folder %s/%s\n' $f $d $s >"jobs.src/d$d/s$s/f$f.txt"
      f=$((f + 1))
    done
    head -c $((d * 9000 + s * 1000 + 7)) random.bin >"jobs.src/d$d/s$s/blob.bin"
    s=$((s + 1))
  done
  cp repeat.txt "jobs.src/d$d/notes.txt"
  d=$((d + 1))
done
head -c 70000 random.bin >jobs.src/d1/large.bin
printf -- '--Kolvar already' >jobs.src/d2/sealed.dat
printf 'clash\n' >jobs.src/d3/clash.txt && printf 'taken\n' >jobs.src/d3/clash.tx-
printf 'cut' >jobs.src/d2/s1/.kolvar-partial-99999999-1.tmp
printf 'alone\n' >jobs.src/single.txt
for j in 1 4; do
  rm -rf "jobs$j" && mkdir "jobs$j" && cp -R jobs.src "jobs$j/tree"
  cd "jobs$j" || exit 1
  expect_rc "--jobs $j: encrypt" 1 kv encrypt --jobs $j --password-file ../pw \
    --recurse tree/single.txt tree
  mv out encrypt.out && cd ..
done
expect_in "--jobs: the leftover's line" jobs1/encrypt.out "removed: the unfinished output"
same "--jobs 4: the encryption's report is that of one job" jobs1/encrypt.out jobs4/encrypt.out
diff -r jobs1/tree jobs4/tree >/dev/null || fail "--jobs 4: the containers differ from one job's"
for j in 1 4; do
  cd "jobs$j" || exit 1
  expect_rc "--jobs $j: decrypt" 1 kv decrypt --jobs $j --password-file ../pw \
    --recurse tree tree/single.tx-
  mv out decrypt.out && cd ..
done
same "--jobs 4: the decryption's report is that of one job" jobs1/decrypt.out jobs4/decrypt.out
rm jobs.src/d2/s1/.kolvar-partial-99999999-1.tmp
snapshot jobs.src >jobs.src.snap
snapshot jobs4/tree >jobs4.snap
same "--jobs 4: every file back" jobs4.snap jobs.src.snap

# Files given one by one beside a large one: while a worker writes the
# large file's partial output, the folder is swept for each next file, and
# this run's own partial is not taken for a leftover of a killed run.
rm -rf beside && mkdir beside
for i in 1 2 3 4; do cat random.bin random.bin random.bin random.bin; done >beside/big.bin
for i in 1 2 3 4; do cat beside/big.bin; done >beside/big.tmp && mv beside/big.tmp beside/big.bin
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do printf 'small %s\n' "$i" >"beside/s$i.txt"; done
snapshot beside >beside.snap
cd beside || exit 1
expect_rc "--jobs 2 beside a large file: encrypt" 0 kv encrypt --jobs 2 \
  --password-file ../pw big.bin s01.txt s02.txt s03.txt s04.txt s05.txt s06.txt s07.txt s08.txt \
  s09.txt s10.txt s11.txt s12.txt
mv out ../beside.out && rm -f err && cd ..
expect_not_in "--jobs 2 beside a large file" beside.out "removed:"
expect_in "--jobs 2 beside a large file" beside.out "Total ecrypted files: 13"
[ -z "$(ls beside | grep -v -e '-$')" ] || fail "--jobs 2 beside a large file: left $(ls beside)"
cd beside || exit 1
expect_rc "--jobs 2 beside a large file: decrypt" 0 kv decrypt --jobs 2 \
  --password-file ../pw big.bi- s01.tx- s02.tx- s03.tx- s04.tx- s05.tx- s06.tx- s07.tx- s08.tx- \
  s09.tx- s10.tx- s11.tx- s12.tx-
rm -f out err && cd ..
snapshot beside >beside.back
same "--jobs 2 beside a large file: every file back" beside.back beside.snap

# Single files, in the order given: outcomes and exit codes. Each row: the
# verb, the files (made fresh from the plain text), the report's file lines
# (_ for a blank, P: for the path as the program writes it), files done,
# the exit code, and what is on disk afterwards.
rm -rf single && mkdir single
while IFS='|' read -r what verb setup lines done rc after; do
  rm -rf single/* && (cd single && eval "$setup") || fail "$what: setup"
  given=$(ls single | LC_ALL=C sort -r)
  # shellcheck disable=SC2086
  (cd single && kv $verb --password-file ../pw $given >../out 2>../err)
  got=$?
  [ "$got" = "$rc" ] || fail "single $what: exit $got, expected $rc; stderr: $(cat err)"
  # shellcheck disable=SC2086
  set -- $given
  label=ecrypted
  [ "$verb" = decrypt ] && label=decrypted
  {
    report_head None Skip
    echo "$lines" | tr ';' '\n' | tr _ ' '
    printf '%s\n' "" "Total $label files: $done" "Total files: $#"
  } >want
  same_report "single $what" want
  [ "$(ls single | LC_ALL=C sort | tr '\n' ' ')" = "$after" ] ||
    fail "single $what: left $(ls single | tr '\n' ' '), expected $after"
done <<'CASES'
given order|encrypt|printf b >b.txt; printf a >a.txt|b.txt_encrypted_in_b.tx-;a.txt_encrypted_in_a.tx-|2|0|a.tx- b.tx- 
already encrypted|encrypt|printf x >x.txt; KOLVAR_PASSWORD=other fx x.txt x.ct X.TXT|x.txt_encrypted_in_x.tx-;x.ct__already_encrypted|1|0|x.ct x.tx- 
container name taken|encrypt|printf x >x.txt; printf old >x.tx-|x.txt_left_alone:_x.tx-_exists;x.tx-_left_alone:_its_encrypted_name_would_be_its_own|0|1|x.tx- x.txt 
plain file|decrypt|printf x >x.txt|x.txt__not_encrypted|0|0|x.txt 
name ending in a dash|encrypt|printf x >x.tx-|x.tx-_left_alone:_its_encrypted_name_would_be_its_own|0|1|x.tx- 
CASES

# An empty file: its container holds the four-byte stream of nothing, which
# the expander alone calls bad data; the decryption gives the empty file back.
: >single-empty.txt
expect_rc "empty file: encrypt" 0 kv encrypt --password-file pw single-empty.txt
is_container single-empty.tx- || fail "empty file: no container"
[ ! -e single-empty.txt ] || fail "empty file: the plain file stayed"
expect_rc "empty file: decrypt" 0 kv decrypt --password-file pw single-empty.tx-
[ -f single-empty.txt ] && [ ! -s single-empty.txt ] || fail "empty file: not restored empty"
[ ! -e single-empty.tx- ] || fail "empty file: the container stayed"
rm -f single-empty.tx- single-empty.txt

# --keep: both forms stay. Decryption never replaces the kept plain file,
# which may be newer than its container: both stay, and the run fails.
cp plain.txt kept.txt
expect_rc "keep" 0 kv encrypt --password-file pw --keep kept.txt
expect_in "keep" out "kept.txt encrypted in kept.tx-"
same "keep leaves the plain file" kept.txt plain.txt
is_container kept.tx- || fail "keep: no container"
printf 'changed\n' >kept.txt
cp kept.txt kept.want
expect_rc "decrypt over a kept file" 1 kv decrypt --password-file pw kept.tx-
expect_in "decrypt over a kept file" out "kept.tx- left alone: kept.txt exists"
same "decrypt over a kept file keeps it" kept.txt kept.want
is_container kept.tx- || fail "decrypt over a kept file: the container is gone"
rm -f kept.txt
expect_rc "decrypt once the name is free" 0 kv decrypt --password-file pw kept.tx-
same "decrypt once the name is free" kept.txt plain.txt
rm -f kept.txt kept.want

# Paths past the old 128-character bound are done like any other, and a
# file's permission bits and time go into its container and back.
deep=deep/folder_with_a_rather_long_name_01/folder_with_a_rather_long_name_02
deep=$deep/folder_with_a_rather_long_name_03/folder_with_a_rather_long_name_04
mkdir -p "$deep" && cp plain.txt "$deep/letter.txt"
[ -z "$emulator" ] && chmod 600 "$deep/letter.txt" && touch -d '2001-09-09 01:46:40 UTC' "$deep/letter.txt"
expect_rc "deep folder: encrypt" 0 kv encrypt --password-file pw --recurse deep
expect_in "deep folder: encrypt" out "letter.txt encrypted in letter.tx-"
expect_in "deep folder: encrypt" out "Total ecrypted files: 1"
[ -e "$deep/letter.txt" ] && fail "deep folder: the plain file stayed"
if [ -z "$emulator" ]; then
  [ "$(stat -c %a "$deep/letter.tx-")" = 600 ] || fail "deep folder: the container is not 0600"
  [ "$(stat -c %Y "$deep/letter.tx-")" = 1000000000 ] || fail "deep folder: the container's time"
fi
expect_rc "deep folder: decrypt" 0 kv decrypt --password-file pw --recurse deep
same "deep folder: decrypt" "$deep/letter.txt" plain.txt
if [ -z "$emulator" ]; then
  [ "$(stat -c %a "$deep/letter.txt")" = 600 ] || fail "deep folder: the file is not 0600 again"
  [ "$(stat -c %Y "$deep/letter.txt")" = 1000000000 ] || fail "deep folder: the file's time"
fi
rm -rf deep

if [ -z "$emulator" ]; then
  # A folder given by a link is the folder it points to, and a colon ends
  # no folder's name here, as a drive's does on Windows: both are walked.
  rm -rf named && mkdir -p named/colon: named/real
  cp plain.txt named/colon:/a.txt && cp plain.txt named/real/b.txt && ln -s real named/link
  (cd named && kv encrypt --password-file ../pw colon: link >../out 2>../err)
  expect_in "folder named colon:" out "Encrypting: colon:/"
  expect_in "folder given by a link" out "Encrypting: link/"
  expect_in "folders colon: and link" out "Total ecrypted files: 2"
  is_container named/colon:/a.tx- || fail "folder named colon:: no container"
  is_container named/real/b.tx- || fail "folder given by a link: no container"
  (cd named && kv decrypt --password-file ../pw colon: link >../out 2>../err) ||
    fail "folders colon: and link: decrypt: $(cat err)"
  same "folder named colon: back" named/colon:/a.txt plain.txt
  same "folder given by a link back" named/real/b.txt plain.txt
  rm -rf named
fi

# A leftover partial output of a killed run is removed by the next run over
# its folder, and said.
mkdir -p leftover && cp plain.txt leftover/a.txt && printf 'cut' >leftover/.kolvar-partial-99999999-1.tmp
expect_rc "leftover" 0 kv encrypt --password-file pw leftover
expect_in "leftover" out ".kolvar-partial-99999999-1.tmp removed: the unfinished output of an interrupted run"
[ -e leftover/.kolvar-partial-99999999-1.tmp ] && fail "leftover: still there"
rm -rf leftover

# A missing file is a failure of that file; refused passwords and usage
# errors come before any file is touched.
expect_rc "missing file" 1 kv encrypt --password-file pw no-such-file
cp plain.txt untouched.txt
expect_rc "encrypt with an empty password file" 2 kv encrypt --password-file pw-empty untouched.txt
expect_rc "encrypt with a missing password file" 2 kv encrypt --password-file no-such-file untouched.txt
expect_rc "decrypt --keep" 2 kv decrypt --keep --password-file pw untouched.txt
same "refused runs leave the file" untouched.txt plain.txt
[ -e untouched.tx- ] && fail "a refused run wrote a container"
if [ -z "$emulator" ]; then
  setsid sh -c "\"$kolvar\" encrypt untouched.txt" </dev/null >out 2>err
  rc=$?
  [ $rc = 2 ] || fail "encrypt without a terminal: exit $rc"
  same "encrypt without a terminal leaves the file" untouched.txt plain.txt
fi

if [ -z "$emulator" ]; then
  # Ctrl-C once the first file is reported: the run ends with its totals
  # and exit 1, every file is in exactly one of its two forms, and all of
  # them come back.
  for jobs in 1 4; do
  rm -rf stop stop.orig report.fifo && mkdir stop
  i=10
  while [ $i -lt 40 ]; do head -c 200000 /dev/urandom >stop/f$i.bin; i=$((i + 1)); done
  cp -R stop stop.orig
  mkfifo report.fifo
  "$kolvar" encrypt --jobs $jobs --password-file pw stop >report.fifo 2>stop.err &
  pid=$!
  exec 3<report.fifo
  : >out
  while IFS= read -r line <&3; do
    printf '%s\n' "$line" >>out
    case $line in *" encrypted in "*) break ;; esac
  done
  kill -INT $pid 2>/dev/null || fail "Ctrl-C, --jobs $jobs: the run ended before the first file was reported"
  cat <&3 >>out
  exec 3<&-
  wait $pid
  rc=$?
  [ $rc = 1 ] || fail "Ctrl-C, --jobs $jobs: exit $rc"
  done_files=$(grep -c " encrypted in " out)
  tail -n 3 out >out.tail
  printf '%s\n' "" "Total ecrypted files: $done_files" "Total files: $(grep '^Total files: ' out | head -1 | cut -d' ' -f3)" >want.tail
  same "Ctrl-C, --jobs $jobs: totals printed last" out.tail want.tail
  for f in stop.orig/*; do
    name=${f##*/}
    plain=0 ct=0
    [ -e "stop/$name" ] && plain=1
    [ -e "stop/$(container_name "$name")" ] && ct=1
    [ $((plain + ct)) = 1 ] || fail "Ctrl-C, --jobs $jobs: $name plain $plain, container $ct"
  done
  [ "$(ls stop | grep -c -e '-$')" = "$done_files" ] || fail "Ctrl-C, --jobs $jobs: containers and report differ"
  expect_rc "after Ctrl-C, --jobs $jobs: decrypt" 0 kv decrypt --password-file pw stop
  snapshot stop >stop.snap
  snapshot stop.orig >stop.orig.snap
  same "after Ctrl-C, --jobs $jobs: every file back" stop.snap stop.orig.snap
  leftover=$(ls -A "$TMPDIR")
  [ -z "$leftover" ] || fail "temporary files left in $TMPDIR: $leftover"
  done
fi

# ---- a run never takes its own files: the password file it read and the
# database, found in the tree under any name, and (natively, where the
# report goes straight to a file) the file its report is redirected to
rm -rf own && mkdir -p own/sub && cp pw own/pw && printf 'plain\n' >own/sub/letter.txt
printf 'records\n' >own/sub/Kolvar11.psw
KOLVAR_DB=own/sub/Kolvar11.psw expect_rc "own files passed over" 0 \
  kv encrypt --recurse --password-file own/pw own
expect_in "own files: the password file" out "pw passed over: it is the password file of this run"
expect_in "own files: the database" out "Kolvar11.psw passed over: it is the password database"
expect_in "own files: the others go" out "letter.txt encrypted in letter.tx-"
[ "$(cat own/pw)" = "$(cat pw)" ] || fail "own files: the password file was changed"
[ "$(cat own/sub/Kolvar11.psw)" = records ] || fail "own files: the database was changed"
if [ -z "$emulator" ]; then
  kv encrypt --password-file pw own >own/report.txt 2>own/errors.txt
  expect_in "own files: the report" own/report.txt "report.txt passed over: the report of this run is written to it"
  expect_in "own files: the errors" own/report.txt "errors.txt passed over: the errors of this run are written to it"
  [ -e own/report.txt ] && [ ! -e own/report.tx- ] || fail "own files: the report file was taken"
fi
rm -rf own

# ---- nothing private left behind, anywhere in the work folder
leftover=$(find . -name '*kolvar-*')
[ -z "$leftover" ] || fail "private files left: $leftover"

finish "kolvar end to end"
