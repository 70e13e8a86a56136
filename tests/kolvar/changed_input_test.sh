#!/bin/sh
# changed_input_test.sh -- a file saved anew or written to while a run encrypts or decrypts it is never lost
# usage: changed_input_test.sh WORK-FOLDER KOLVAR KOLVAR-WITH-FAULT-SEAM
# The second program, with KOLV_FAULT_ACTION set, plays another writer at
# the Nth write, flush, rename or deletion of the run and goes on: "replace"
# renames a new version over the file, as an editor saves; "append" adds
# bytes to it in place. Its line on standard error says whether the name
# was taken at that moment (the run had not yet deleted its input) or free.
# For every N, both directions, both actions: one file named alone, a file
# of a folder walk with one job and with four, and one large file whose
# segments four jobs make. Whatever the moment, the new version is on
# disk, under its name or (saved before the run read it) in the run's
# output, and the old version too: in the output, or in the new version
# when bytes were appended. A save during the step while the output is
# made keeps both, with the "changed while" line, and the run exits 1.
set -u
work=$1
kolvar=$2
faulty=$3
failures=0

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export KOLVAR_PASSWORD=changed-input-pw
mkdir -p tmp && TMPDIR=$work/tmp && export TMPDIR

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

container_name() { printf '%s-' "${1%?}"; }

# expands_to CONTAINER FILE: the container decrypts under the run's
# password to exactly FILE's bytes (a copy is decrypted, elsewhere).
expands_to() {
  [ -f "$1" ] || return 1
  rm -rf scratch && mkdir scratch && cp "$1" scratch/ || return 1
  "$kolvar" decrypt "scratch/${1##*/}" >scratch.out 2>&1 || return 1
  plain=$(cd scratch && ls -A)
  [ "$(printf '%s\n' "$plain" | wc -l)" = 1 ] && cmp -s "scratch/$plain" "$2"
}

same_bytes() { [ -f "$1" ] && cmp -s "$1" "$2"; }

# The walk's tree: text, random bytes over several chunks (the file the
# other writer saves), an empty file, a file in a subfolder.
mkdir -p walk/sub
i=0; while [ $i -lt 400 ]; do echo "Minutes of the meeting, item $i"; i=$((i + 1)); done >walk/minutes.txt
head -c 90000 /dev/urandom >walk/photo.bin
: >walk/empty.txt
printf 'private\n' >walk/sub/key.txt
# The large file's tree: several segments.
mkdir -p large
seq 1 330000 >large/numbers.txt
# Both trees encrypted, for the decryption's runs.
for t in walk large; do
  cp -a $t $t.sealed || exit 1
  "$kolvar" encrypt --recurse $t.sealed >out 2>err || fail "setting up: encrypting $t: $(cat out err)"
done
# The new versions another writer saves: a plain file, and a container of
# it under the same name (so of the same stored last character).
for f in photo.bin numbers.txt; do
  mkdir -p made && printf 'A new version of %s, saved while the run was at it\n' $f >made/$f
  cp made/$f new.$f || exit 1
  "$kolvar" encrypt made/$f >out 2>err || fail "setting up: the new version of $f: $(cat out err)"
  mv "made/$(container_name $f)" "new.$(container_name $f)" || exit 1
  rm -rf made
done

# check_run DIRECTION ACTION TREE FILE WALK RC WHAT: what is on disk and
# in the report after one run. FILE is the plain name in TREE; WALK is 1
# for a folder run (where the other writer may come before the file's
# step). Adds to kept/before/refused/after.
check_run() {
  direction=$1 action=$2 tree=$3 f=$4 walking=$5 rc=$6 what_now=$7
  c=$(container_name "$f")
  name=${f##*/} cname=${c##*/}
  said=$(grep -o 'was there\|was free' err)
  # The old version, and the new one as the other writer left it.
  if [ "$direction" = encrypt ]; then
    input=$tree/$f output=$tree/$c old=$origin/$f newplain=new.$name
  else
    input=$tree/$c output=$tree/$f old=$origin.sealed/$c newplain=new.$name
  fi
  if [ "$action" = replace ]; then
    if [ "$direction" = encrypt ]; then cp "new.$name" newv; else cp "new.$cname" newv; fi
  elif [ "$said" = "was there" ]; then
    { cat "$old"; printf 'appended\n'; } >newv
  else
    printf 'appended\n' >newv
  fi
  # The forms of the file: the input's name holds the new version, or the
  # output holds the new version (read whole after the save) or the old.
  in_new=0 out_new=0 out_old=0
  same_bytes "$input" newv && in_new=1
  if [ "$direction" = encrypt ]; then
    expands_to "$output" newv && out_new=1
    expands_to "$output" "$origin/$f" && out_old=1
  else
    same_bytes "$output" "$origin/$f" && out_old=1
    [ "$action" = replace ] && same_bytes "$output" "$newplain" && out_new=1
  fi
  [ -e "$input" ] && in_gone=0 || in_gone=1
  [ -e "$output" ] && out_gone=0 || out_gone=1
  if [ "$direction" = encrypt ]; then
    changed="$name changed while it was being encrypted; it is kept beside $cname"
    done_line="$name encrypted in $cname"
  else
    changed="$cname changed while it was being decrypted; it is kept beside $name"
    done_line="$name decrypted "
  fi
  changed_lines=$(grep -cF "$changed" out)
  done_lines=$(grep -cxF "$done_line" out)
  # An appended file read to its new end gave an output of the new
  # version: the old bytes are in it too.
  out_whole=$out_old
  [ "$action" = append ] && [ "$out_new" = 1 ] && out_whole=1
  # With several jobs the writer's look at the name is another thread's
  # point, and the step may delete its input between that look and the
  # save: the name was in fact free, and the step done.
  if [ "$said" = "was there" ] && [ "$jobs" -gt 1 ] && [ "$walking" = 1 ] && [ "$in_new" = 1 ] &&
    [ "$out_old" = 1 ] && [ "$done_lines" = 1 ] && [ "$changed_lines" = 0 ] && [ "$rc" = 0 ]; then
    said="was free"
  fi
  # The same for bytes appended: the name was free by the time the writer
  # opened it, which made a new file of them alone.
  if [ "$said" = "was there" ] && [ "$action" = append ] && [ "$jobs" -gt 1 ] && [ "$walking" = 1 ] &&
    [ "$(cat "$input" 2>/dev/null)" = appended ] && [ "$out_old" = 1 ] && [ "$done_lines" = 1 ] &&
    [ "$changed_lines" = 0 ] && [ "$rc" = 0 ]; then
    said="was free" in_new=1
  fi
  if [ "$in_new" = 0 ] && [ "$out_new" = 0 ]; then
    fail "$what_now: the new version is missing (writer: $said, exit $rc): $(cat out)"
    return
  fi
  if [ "$said" = "was there" ] && [ "$in_new" = 1 ] && [ "$out_whole" = 1 ]; then
    # The save came while the step made its output, before the deletion:
    # both stay, said so, a failure. A writer that still had the input
    # open at the deletion is seen as such: the output is done, the input
    # is not deleted, in use.
    if [ "$(grep -c ' not deleted: sharing violation$' out)" = 1 ]; then
      [ "$changed_lines" = 0 ] || fail "$what_now: in use and changed at once: $(cat out)"
      [ "$done_lines" = 1 ] || fail "$what_now: in use, but the output is not said to be done: $(cat out)"
    else
      [ "$changed_lines" = 1 ] || fail "$what_now: both kept, but no \"changed while\" line: $(cat out)"
      [ "$done_lines" = 0 ] || fail "$what_now: both kept, but the file is said to be done: $(cat out)"
    fi
    [ "$rc" = 1 ] || fail "$what_now: both kept, exit $rc instead of 1"
    kept=$((kept + 1))
  elif [ "$said" = "was there" ] && [ "$in_gone" = 1 ] && [ "$out_new" = 1 ]; then
    # Saved before the step read it: the new version is what was encrypted.
    [ "$walking" = 1 ] || fail "$what_now: a file named alone was saved over before its step: $(cat out)"
    [ "$done_lines" = 1 ] || fail "$what_now: saved before the step, but: $(cat out)"
    [ "$changed_lines" = 0 ] || fail "$what_now: saved before the step, but: $(cat out)"
    [ "$rc" = 0 ] || fail "$what_now: saved before the step, exit $rc"
    before=$((before + 1))
  elif [ "$said" = "was there" ] && [ "$action" = append ] && [ "$in_new" = 1 ] && [ "$out_gone" = 1 ]; then
    # Bytes added where the step still reads are seen before the output is
    # put in place: a file longer than was read, a container with bytes
    # after its end. The step fails and the file stays as the writer left it.
    if [ "$direction" = encrypt ]; then refusal="$name read fault"; else refusal="$cname skipped bad password"; fi
    grep -qF "$refusal" out || fail "$what_now: bytes added during the step, but: $(cat out)"
    [ "$rc" = 1 ] || fail "$what_now: bytes added during the step, exit $rc instead of 1"
    refused=$((refused + 1))
  elif [ "$said" = "was free" ] && [ "$in_new" = 1 ] && [ "$out_old" = 1 ]; then
    # Saved after the input was deleted: the name was free, the step done.
    [ "$done_lines" = 1 ] || fail "$what_now: saved after the deletion, but: $(cat out)"
    [ "$changed_lines" = 0 ] || fail "$what_now: saved after the deletion, but: $(cat out)"
    # A walk that meets the new file in a later listing leaves it beside
    # the output it did not make.
    if [ "$rc" != 0 ]; then
      grep -qF "$(basename "$input") left alone: $(basename "$output") exists" out ||
        fail "$what_now: saved after the deletion, exit $rc: $(cat out)"
    fi
    after=$((after + 1))
  else
    fail "$what_now: writer: $said, exit $rc; input holds the new version: $in_new," \
      "gone: $in_gone; output holds the old: $out_old, the new: $out_new, gone: $out_gone: $(cat out)"
  fi
  [ -z "$(find "$tree" -name '.kolvar-partial-*')" ] || fail "$what_now: a partial output left at the end"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$what_now: files in the temporary folder: $(ls -A "$TMPDIR")"
  # The walk's other files are in the target form, whole.
  if [ "$walking" = 1 ]; then
    for g in $others; do
      gc=$(container_name "$g")
      if [ "$direction" = encrypt ]; then
        if [ -e "$tree/$g" ] || ! expands_to "$tree/$gc" "$origin/$g"; then fail "$what_now: $g is not encrypted whole"; fi
      else
        if [ -e "$tree/$gc" ] || ! same_bytes "$tree/$g" "$origin/$g"; then fail "$what_now: $g is not decrypted whole"; fi
      fi
    done
  fi
}

# every_point DIRECTION ACTION JOBS TREE FILE WALK: the other writer at
# each point of the run, until a run has fewer points.
every_point() {
  direction=$1 action=$2 jobs=$3 origin=$4 file=$5 walking=$6
  what="$direction, $action, $file in a walk of $origin, $jobs job(s)"
  [ "$walking" = 1 ] || what="$direction, $action, $file alone, $jobs job(s)"
  kept=0 before=0 refused=0 after=0
  n=1
  while :; do
    rm -rf tree
    if [ "$direction" = encrypt ]; then cp -a "$origin" tree; else cp -a "$origin.sealed" tree; fi
    if [ "$direction" = encrypt ]; then
      changed=tree/$file withfile=new.${file##*/}
    else
      changed=tree/$(container_name "$file") withfile=new.$(container_name "${file##*/}")
    fi
    target=$changed
    [ "$walking" = 1 ] && target="--recurse tree"
    cp "$withfile" with || exit 1
    # shellcheck disable=SC2086
    KOLV_FAULT_AFTER=$n KOLV_FAULT_ACTION=$action KOLV_FAULT_FILE=$changed KOLV_FAULT_WITH=$work/with \
      "$faulty" "$direction" --jobs "$jobs" $target >out 2>err
    rc=$?
    [ "$rc" != 87 ] || { fail "$what, point $n: the other writer could not save: $(cat err)"; break; }
    if ! grep -q '^fault seam:' err; then
      # Fewer than n points: the run went through untouched.
      [ "$rc" = 0 ] || fail "$what: without the other writer: exit $rc: $(cat out err)"
      break
    fi
    check_run "$direction" "$action" tree "$file" "$walking" $rc "$what, point $n"
    n=$((n + 1))
    [ $n -lt 1000 ] || { fail "$what: no end"; break; }
  done
  echo "$what: the other writer at each of $((n - 1)) points: $kept kept both," \
    "$before before the step, $refused refused, $after after the deletion"
  [ $kept -gt 0 ] || fail "$what: no point left both forms with a \"changed while\" line"
  [ $n -gt 5 ] || fail "$what: only $((n - 1)) points: the seam is not in the build"
}

for direction in encrypt decrypt; do
  for action in replace append; do
    others=
    every_point "$direction" "$action" 1 walk photo.bin 0
    others="minutes.txt empty.txt sub/key.txt"
    every_point "$direction" "$action" 1 walk photo.bin 1
    every_point "$direction" "$action" 4 walk photo.bin 1
    others=
    every_point "$direction" "$action" 4 large numbers.txt 0
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "changed input at every point: all passed"
