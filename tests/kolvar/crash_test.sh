#!/bin/sh
# crash_test.sh -- a crash after every write, flush, rename and deletion of a run loses no file
# usage: crash_test.sh WORK-FOLDER KOLVAR KOLVAR-WITH-FAULT-SEAM
# The second program ends itself (exit 86) right after the Nth such call
# when KOLV_FAULT_AFTER=N is set. For every N, in both directions, with one
# job and with four (the points of all workers counted together): crash,
# check what is on disk, run again to the end, decrypt, compare. Then the
# same for one file of three segments with four jobs, whose chunks the
# segments' threads encrypt.
set -u
work=$1
kolvar=$2
faulty=$3
failures=0
crash_exit=86

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export KOLVAR_PASSWORD=crash-test-pw
mkdir -p tmp && TMPDIR=$work/tmp && export TMPDIR

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

snapshot() {  # every file's path and checksum, partial outputs left out
  (cd "$1" && find . -type f ! -name '.kolvar-partial-*' | LC_ALL=C sort | while IFS= read -r f; do
    printf '%s %s\n' "$f" "$(cksum <"$f")"
  done)
}

container_name() { printf '%s-' "${1%?}"; }

# The tree: text, random bytes over several chunks, an empty file, a file
# in a subfolder, a 0600 file.
rm -rf orig && mkdir -p orig/sub
i=0; while [ $i -lt 400 ]; do echo "Minutes of the meeting, item $i"; i=$((i + 1)); done >orig/minutes.txt
head -c 90000 /dev/urandom >orig/photo.bin
: >orig/empty.txt
printf 'private\n' >orig/sub/key.txt
chmod 600 orig/sub/key.txt
files="minutes.txt photo.bin empty.txt sub/key.txt"
snapshot orig >orig.snap
# The large file's tree.
mkdir -p large
seq 1 330000 >large/numbers.txt

# aside_of DIR NAME: the file a deletion of DIR/NAME set aside, if any.
aside_of() {
  for a in "$1"/.kolvar-deleting-*-"$2"; do
    [ -e "$a" ] && printf '%s' "$a" && return
  done
}

# What may be on disk after a crash: each file as its plain form, its
# complete container, or both, either of them perhaps set aside by the
# deletion that the crash cut short (whole, under its aside name); at most
# two partial outputs per job (one being written, one waiting for the
# disk), owner-only; nothing else. $1: the tree, $2: what the run was doing.
check_after_crash() {
  for f in $files; do
    plain=0 sealed=0
    d=$(dirname "$1/$f")
    for p in "$1/$f" "$(aside_of "$d" "$(basename "$f")")"; do
      [ -n "$p" ] && [ -e "$p" ] || continue
      cmp -s "$p" "$orig/$f" || fail "$2: $p is there but not whole"
      plain=1
    done
    c=$(container_name "$f")
    for p in "$1/$c" "$(aside_of "$d" "$(basename "$c")")"; do
      [ -n "$p" ] && [ -e "$p" ] || continue
      [ "$(head -c 11 "$p")" = "--Kolvar 20" ] || fail "$2: $p is not a container"
      sealed=1
    done
    [ $((plain + sealed)) -ge 1 ] || fail "$2: $f is gone in both forms"
  done
  partials=$(find "$1" -name '.kolvar-partial-*' | wc -l)
  [ "$partials" -le $((2 * jobs)) ] || fail "$2: $partials partial outputs"
  # Owner-only while written; the input's own bits (644 or 600 here) once
  # complete, just before it takes its name.
  for p in $(find "$1" -name '.kolvar-partial-*'); do
    mode=$(stat -c %a "$p")
    [ "$mode" = 600 ] || [ "$mode" = 644 ] || fail "$2: partial output $p has mode $mode"
  done
  extra=$(cd "$1" && find . -type f ! -name '.kolvar-partial-*' ! -name '.kolvar-deleting-*' | while IFS= read -r f; do
    f=${f#./}
    known=0
    for g in $files; do
      [ "$f" = "$g" ] || [ "$f" = "$(container_name "$g")" ] && known=1
    done
    [ $known = 1 ] || echo "$f"
  done)
  [ -z "$extra" ] || fail "$2: files that are neither a user's file nor its container: $extra"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$2: files in the temporary folder: $(ls -A "$TMPDIR")"
}

# After the crash: the same command again finishes the work, a file left
# in both forms included, and exits 0; every file is then in the target
# form alone, nothing beside it. A decryption then gives every file back.
# $1: the direction, $2: what the run was doing, $3: the command's target.
finish_and_compare() {
  # A file named alone that the crashed run already finished is gone: there
  # is nothing left to run again, unless its deletion was cut short.
  if [ -z "$single" ] || [ -e "$3" ] || [ -n "$(aside_of "$(dirname "$3")" "$(basename "$3")")" ]; then
    # shellcheck disable=SC2086
    "$kolvar" "$1" --jobs $jobs $3 >out 2>err || fail "$2: the second run: exit $?: $(cat out err)"
    if grep -q 'found complete, left by an interrupted run' out; then both_finished=$((both_finished + 1)); fi
  fi
  [ -z "$(find tree -name '.kolvar-partial-*' -o -name '.kolvar-deleting-*')" ] ||
    fail "$2: a leftover outlived the next run: $(find tree -name '.kolvar-*')"
  for f in $files; do
    c=$(container_name "$f")
    if [ "$1" = encrypt ]; then
      [ ! -e "tree/$f" ] || fail "$2: $f is still plain after the second run"
      [ -e "tree/$c" ] || fail "$2: $c is missing after the second run"
    else
      [ -e "tree/$f" ] || fail "$2: $f is missing after the second run"
      [ ! -e "tree/$c" ] || fail "$2: $c is still there after the second run"
    fi
  done
  [ "$1" = decrypt ] || "$kolvar" decrypt --recurse tree >out 2>err
  snapshot tree >tree.snap
  cmp -s tree.snap $orig.snap || fail "$2: files differ after finishing: $(diff $orig.snap tree.snap)"
  [ -z "$(find tree -name '.kolvar-partial-*')" ] || fail "$2: a partial output left at the end"
  [ ! -e tree/sub/key.txt ] || [ "$(stat -c %a tree/sub/key.txt)" = 600 ] || fail "$2: key.txt lost its mode"
}

# crash_at_every_point JOBS: the loop above, on the tree $orig.
crash_at_every_point() {
jobs=$1

for direction in encrypt decrypt; do
  n=1
  both_finished=0
  while :; do
    rm -rf tree && cp -a $orig tree
    if [ $direction = decrypt ]; then
      "$kolvar" encrypt --recurse tree >out 2>err || { fail "setting up: $(cat err)"; break; }
    fi
    target=--recurse\ tree
    if [ -n "$single" ]; then
      target=tree/$single
      [ $direction = encrypt ] || target=tree/$(container_name "$single")
    fi
    # shellcheck disable=SC2086
    KOLV_FAULT_AFTER=$n "$faulty" $direction --jobs $jobs $target >out 2>err
    rc=$?
    if [ $rc != $crash_exit ]; then
      # Fewer than n points: the run went through.
      [ $rc = 0 ] || fail "$direction without a crash: exit $rc: $(cat err)"
      finish_and_compare $direction "$direction, no crash" "$target"
      echo "$direction, $jobs job(s): crashed at each of $((n - 1)) points;" \
        "$both_finished second runs found a file in both forms and finished it"
      [ $both_finished -gt 0 ] || fail "$direction: no crash left a file in both forms"
      [ $n -gt 10 ] || fail "$direction: only $((n - 1)) points: the seam is not in the build"
      break
    fi
    check_after_crash tree "$direction, $jobs job(s), crash after point $n"
    finish_and_compare $direction "$direction, $jobs job(s), crash after point $n" "$target"
    n=$((n + 1))
    [ $n -lt 1000 ] || { fail "$direction: no end"; break; }
  done
done
}

# The crashing run takes the folder, or the file $single alone (a file
# alone has every job for its segments).
single=
orig=orig
crash_at_every_point 1
crash_at_every_point 4
orig=large
files=numbers.txt
single=numbers.txt
snapshot large >large.snap
crash_at_every_point 4

# A kill at every point of db passwd: the next db list removes the save's
# partial, and the database reads whole, under the old password or the new.
rm -rf dbkill && mkdir dbkill && cd dbkill || exit 1
printf 'dbpass1\n' >old && printf 'newpass\n' >new && printf 'msg-pw-1\n' >msg
for who in jane@example.org bob@example.org; do
  "$kolvar" db add "$who" --db Kolvar11.psw --db-password-file old --message-password-file msg \
    >out 2>err || fail "db: setting up: $(cat err)"
done
cp Kolvar11.psw start.psw
n=1
while :; do
  cp start.psw Kolvar11.psw
  KOLV_FAULT_AFTER=$n "$faulty" db passwd --db Kolvar11.psw --db-password-file old \
    --new-db-password-file new >out 2>err
  rc=$?
  readable=0
  for pw in old new; do
    if "$kolvar" db list --db Kolvar11.psw --db-password-file $pw >list 2>err; then
      [ "$(grep -c "@example.org" list)" = 2 ] && ! grep -q "access denied" list && readable=1
    fi
    [ -z "$(find . -name '.kolvar-partial-*')" ] || fail "db passwd, crash after point $n: a partial outlived db list"
  done
  [ $readable = 1 ] || fail "db passwd, crash after point $n: two records under neither password"
  [ $rc = $crash_exit ] || break
  n=$((n + 1))
  [ $n -lt 100 ] || { fail "db passwd: no end"; break; }
done
[ $n -gt 2 ] || fail "db passwd: only $n points"
echo "db passwd: crashed at each of $((n - 1)) points"
cd ..

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "crash at every point: all passed"
