#!/bin/sh
# kolvar_db_test.sh -- kolvar's password database end to end: db list, add, remove, passwd and the lookups of message
# usage: kolvar_db_test.sh WORK-FOLDER KOLVAR [EMULATOR]
# With an emulator (the Windows build under Wine) kolvar runs through it.
set -u
work=$1
kolvar=$2
emulator=${3:-}
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD KOLVAR_DB KOLVAR_DB_PASSWORD KOLVAR_NEW_DB_PASSWORD KOLVAR_MESSAGE_PASSWORD

# The secrets of this test: none of them may ever show in what kolvar
# prints. Every run below goes through db, which keeps what it printed.
db_pw=dbpass1
other_pw=other12
new_pw=newpass
jane_pw=jane-msg-pw
bob_pw=bob-msg-pw
carol_pw=carol-msg-pw
for name in db_pw other_pw new_pw jane_pw bob_pw carol_pw; do
  eval "printf '%s\n' \"\$$name\"" >"$name"
done
: >printed.log
db() {  # db WHAT EXPECTED ARGS...: a kolvar run whose output is kept
  db_what=$1
  db_want=$2
  shift 2
  expect_rc "$db_what" "$db_want" kv "$@"
  cat out err >>printed.log
}
tab=$(printf '\t')
checksum() { cksum <"$1"; }

# ---- db add: two correspondents under one password, then one under another
db "add jane" 0 db add 'Jane.Doe@Example.ORG' --remark 'Jane at the office' \
  --db-password-file db_pw --message-password-file jane_pw
expect_in "add jane: lower case" out '"jane.doe@example.org"'
KOLVAR_DB_PASSWORD=$db_pw KOLVAR_MESSAGE_PASSWORD=$bob_pw db "add bob from the variables" 0 \
  db add bob@example.org
size=$(wc -c <Kolvar11.psw)
[ "$size" = 886 ] || fail "two records: the file has $size bytes, not 886"
# Owner-only: 0600 on POSIX. On Windows an access list for the owner alone,
# from which Wine makes the Unix bits: it gives an entry for the caller's
# own user the owner's bits and the group's (0660), less the umask of the
# wineserver (this shell's). Others get nothing either way.
mode=$(stat -c %a Kolvar11.psw)
if [ -z "$emulator" ]; then
  [ "$mode" = 600 ] || fail "the database is not owner-only: $mode"
else
  wine_mode=$(printf '%o' $((0660 & ~$(umask))))
  if [ "$mode" = 600 ] && [ "$wine_mode" != 600 ]; then
    fail "todo_wine: Wine now gives the owner-only database 0600, not $wine_mode: drop this difference"
  elif [ "$mode" != "$wine_mode" ]; then
    fail "the database is not owner-only: $mode (Wine derives $wine_mode from the owner's entry)"
  elif [ "$mode" != 600 ]; then
    echo "todo_wine: the owner-only database is $mode under Wine, 0600 on POSIX"
  fi
fi
db "add carol under another password" 0 db add carol@example.org --remark 'Carol' \
  --db-password-file=other_pw --message-password-file=carol_pw

# ---- db list: the remarks readable under the password given, the rest denied
while read -r what pwfile remarks; do
  db "list $what" 0 db list --db-password-file "$pwfile"
  printf '%s\n' "jane.doe@example.org$tab$(echo "$remarks" | cut -d, -f1)" \
    "bob@example.org$tab$(echo "$remarks" | cut -d, -f2)" \
    "carol@example.org$tab$(echo "$remarks" | cut -d, -f3)" | tr _ ' ' >want
  same "list $what" out want
done <<'CASES'
first-password db_pw Jane_at_the_office,_,access_denied
second-password other_pw access_denied,access_denied,Carol
wrong-password new_pw access_denied,access_denied,access_denied
CASES
expect_in "list: the records denied are counted" err "3 of 3 records are not readable"

# ---- refusals leave the file as it was
checksum Kolvar11.psw >before
long_address=$(printf '%0128d@x' 0)
long_remark=$(printf '%080d' 0)
printf '%s\n' 123456789012345678901234 >pw24
printf '%s\n' 12345678 >pw8
while read -r what rc text args; do
  # shellcheck disable=SC2086
  db "add refused: $what" "$rc" db add $args
  expect_in "add refused: $what" err "$(echo "$text" | tr _ ' ')"
  checksum Kolvar11.psw >after
  same "add refused: $what leaves the file" after before
done <<CASES
address-too-long 2 longer_than_127 $long_address --db-password-file db_pw --message-password-file jane_pw
remark-too-long 2 longer_than_79 x@example.org --remark $long_remark --db-password-file db_pw --message-password-file jane_pw
message-password-too-long 2 longer_than_23 x@example.org --db-password-file db_pw --message-password-file pw24
database-password-too-long 2 longer_than_7 x@example.org --db-password-file pw8 --message-password-file jane_pw
readable-twice 1 remove_it_first BOB@example.org --db-password-file db_pw --message-password-file jane_pw
CASES

# ---- which file: --db, else KOLVAR_DB, else ./Kolvar11.psw
mkdir -p where && cp Kolvar11.psw where/default.psw
while read -r what variable option made; do
  rm -f where/env.psw where/option.psw
  [ "$option" = - ] && option=
  # shellcheck disable=SC2086
  KOLVAR_DB=$variable db "which file: $what" 0 db add dave@example.org $option \
    --db-password-file db_pw --message-password-file bob_pw
  [ -f "where/$made" ] || fail "which file: $what: where/$made was not made"
done <<'CASES'
variable where/env.psw - env.psw
option-wins-over-variable where/env.psw --db=where/option.psw option.psw
CASES
[ -e where/env.psw ] && fail "which file: --db did not win over KOLVAR_DB"
checksum Kolvar11.psw >after
same "which file: the default file was not touched" after before

# ---- message: the stored password, looked up by the To text and by the From line
printf 'Meet me at the harbour at eight.\r\nJ.\r\n' >plain.txt
db "message encrypt --to" 0 message encrypt --to 'Jane Doe <Jane.Doe@example.org>' \
  --db-password-file db_pw plain.txt block.txt
expect_in "message encrypt --to" block.txt "KOLVAR encrypted message"
KOLVAR_PASSWORD=$jane_pw db "the stored password is jane's" 0 message decrypt block.txt back.txt
same "the stored password is jane's" back.txt plain.txt
{ printf 'Subject: eight\r\nFrom:  Jane Doe <jane.doe@example.org>\r\n\r\n'; cat block.txt; } >mail.txt
{ printf 'Subject: eight\r\nFrom:  Jane Doe <jane.doe@example.org>\r\n\r\n'; cat plain.txt; } >mail.want
KOLVAR_DB_PASSWORD=$db_pw db "message decrypt --from-header" 0 message decrypt --from-header \
  mail.txt mail.out
same "message decrypt --from-header" mail.out mail.want

# A failed lookup: exit 2, a reason, nothing written and nothing on stdout.
sed 's/^From:.*/From: ann@example.org\r/' mail.txt >ann.txt
grep -v '^From:' mail.txt >nofrom.txt
while read -r what text args; do
  rm -f lookup.out
  # shellcheck disable=SC2086
  db "lookup fails: $what" 2 message $args lookup.out
  expect_in "lookup fails: $what" err "$(echo "$text" | tr _ ' ')"
  [ -s out ] && fail "lookup fails: $what: printed $(cat out)"
  [ -e lookup.out ] && fail "lookup fails: $what: wrote its output"
done <<'CASES'
unknown-address has_no_record_of_"ann@example.org" decrypt --from-header --db-password-file db_pw ann.txt
no-from-line begins_with_"From:" decrypt --from-header --db-password-file db_pw nofrom.txt
wrong-database-password opens_under_the_database_password encrypt --to jane.doe@example.org --db-password-file other_pw plain.txt
no-database cannot_open_the_password_database encrypt --to jane.doe@example.org --db no-such.psw --db-password-file db_pw plain.txt
database-password-too-long longer_than_7 encrypt --to jane.doe@example.org --db-password-file pw8 plain.txt
CASES

# ---- db remove: only what the password opens
checksum Kolvar11.psw >before
db "remove under another password" 1 db remove bob@example.org --db-password-file other_pw
expect_in "remove under another password" err "nothing removed"
checksum Kolvar11.psw >after
same "remove under another password leaves the file" after before
db "remove an unknown address" 1 db remove nobody@example.org --db-password-file db_pw
db "remove bob" 0 db remove BOB@example.org --db-password-file db_pw
expect_in "remove bob" out "removed 1 record"
db "list after remove" 0 db list --db-password-file db_pw
expect_not_in "list after remove" out "bob@example.org"
expect_in "list after remove" out "carol@example.org${tab}access denied"

# ---- db passwd: the readable records under the new password, the others as they were
checksum Kolvar11.psw >before
while read -r what rc old new; do
  db "passwd refused: $what" "$rc" db passwd --db-password-file "$old" --new-db-password-file "$new"
  checksum Kolvar11.psw >after
  same "passwd refused: $what leaves the file" after before
done <<'CASES'
new-password-too-long 2 db_pw pw8
nothing-readable 1 new_pw new_pw
CASES
db "passwd" 0 db passwd --db-password-file db_pw --new-db-password-file new_pw
expect_in "passwd: counts" out "1 record"
db "list under the new password" 0 db list --db-password-file new_pw
printf '%s\n' "jane.doe@example.org${tab}Jane at the office" "carol@example.org${tab}access denied" >want
same "list under the new password" out want
db "list under the old password" 0 db list --db-password-file db_pw
expect_in "list under the old password" out "jane.doe@example.org${tab}access denied"
db "the other password still opens carol" 0 db list --db-password-file other_pw
expect_in "the other password still opens carol" out "carol@example.org${tab}Carol"
KOLVAR_DB_PASSWORD=$new_pw db "lookup under the new password" 0 message decrypt --from-header \
  mail.txt mail.out
same "lookup under the new password" mail.out mail.want

# ---- a piece behind the last record is said once and kept by a save
cp Kolvar11.psw tail.psw && printf 'ten bytes!' >>tail.psw
db "tail: list" 0 db list --db tail.psw --db-password-file new_pw
[ "$(grep -c 'no whole record' err)" = 1 ] || fail "tail: not said exactly once: $(cat err)"
db "tail: add" 0 db add erin@example.org --db tail.psw --db-password-file new_pw \
  --message-password-file bob_pw
[ "$(wc -c <tail.psw)" = $((3 * 443 + 10)) ] || fail "tail: the save lost the piece: $(wc -c <tail.psw)"
[ "$(tail -c 10 tail.psw)" = "ten bytes!" ] || fail "tail: the piece is not at the end"

# ---- a file larger than any database is refused unread, and never saved over
# Sparse: 64 MiB and one byte, of which nothing is written.
: >huge.psw && truncate -s $((64 * 1024 * 1024 + 1)) huge.psw || fail "huge: no sparse file"
while read -r verb args; do
  # shellcheck disable=SC2086
  db "huge: $verb" 1 db $verb --db huge.psw $args
  expect_in "huge: $verb" err "it is larger than 64 MiB, more than any password database holds; it was not read"
  [ "$(wc -c <huge.psw)" = $((64 * 1024 * 1024 + 1)) ] || fail "huge: $verb changed the file"
done <<'CASES'
list --db-password-file new_pw
add --db-password-file new_pw --message-password-file bob_pw gina@example.org
remove gina@example.org --db-password-file new_pw
passwd --db-password-file new_pw --new-db-password-file db_pw
CASES
[ "$(du -k huge.psw | cut -f1)" -lt 1024 ] || fail "huge: the file is no longer sparse: something wrote it"

if [ -z "$emulator" ] && command -v script >/dev/null 2>&1; then
  # On a terminal: the database password once, the message password twice.
  printf '%s\n' "$new_pw" "$carol_pw" "$carol_pw" |
    script -qec "\"$kolvar\" db add frank@example.org; echo rc=\$?" /dev/null >tty.log 2>&1
  expect_in "terminal" tty.log "rc=0"
  expect_in "terminal: asked for the database password" tty.log "Database password: "
  expect_in "terminal: the message password twice" tty.log "Message password again: "
  printf '%s\n' "$new_pw" "$db_pw" "$other_pw" |
    script -qec "\"$kolvar\" db passwd; echo rc=\$?" /dev/null >tty2.log 2>&1
  expect_in "terminal: new passwords differ" tty2.log "differ"
  expect_in "terminal: new passwords differ" tty2.log "rc=2"
fi

# ---- a database kept through a symbolic link is saved where the link
# points, and the link stays (natively: Windows has no such links here)
if [ -z "$emulator" ]; then
  mkdir -p kept && rm -f kept/real.psw linked.psw
  ln -s kept/real.psw linked.psw
  db "through a link: add" 0 db add 'dana@example.org' --db linked.psw \
    --db-password-file db_pw --message-password-file jane_pw
  db "through a link: add again" 0 db add 'erin@example.org' --db linked.psw \
    --db-password-file db_pw --message-password-file bob_pw
  [ -L linked.psw ] || fail "through a link: the link was replaced by a file"
  [ "$(wc -c <kept/real.psw)" = 886 ] || fail "through a link: kept/real.psw holds $(wc -c <kept/real.psw) bytes, not two records"
  [ "$(stat -c %a kept/real.psw)" = 600 ] || fail "through a link: the database is not owner-only"
  [ -z "$(find . kept -maxdepth 1 -name '.kolvar-partial-*')" ] || fail "through a link: a partial left"
  db "through a link: list" 0 db list --db linked.psw --db-password-file db_pw
  expect_in "through a link: list" out "erin@example.org"
fi

# ---- no secret ever printed
for name in db_pw other_pw new_pw jane_pw bob_pw carol_pw; do
  eval "secret=\$$name"
  expect_not_in "never printed: $name" printed.log "$secret"
done

finish "kolvar password database end to end"
