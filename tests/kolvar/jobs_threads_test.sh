#!/bin/sh
# jobs_threads_test.sh -- kolvar's threads at --jobs 1, 2 and 8: parallel files, segments of a large file, the read-ahead, Ctrl-C
# usage: jobs_threads_test.sh WORK-FOLDER KOLVAR
# Natively only. The ThreadSanitizer tree runs it too (test.sh), where a
# race ends kolvar with its own exit code and so fails the check around it.
set -u
work=$1
kolvar=$2
# shellcheck disable=SC2034 # read by kolvar_test_lib.sh
emulator=
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD
mkdir -p tmp && TMPDIR=$work/tmp && export TMPDIR
printf 'pw-jobs\n' >pw

# Bytes that compress a little and not wholly: text with random bytes in it.
head -c 300000 /dev/urandom >random.bin
{
  i=0
  while [ $i -lt 400 ]; do
    printf 'line %s of the report that repeats itself now and then\n' $i
    i=$((i + 1))
  done
} >text.txt

# A tree of small files in a few folders beside three files over a segment
# (1 MiB), so that several files are under way at once and the large ones
# take the processors the small ones free.
rm -rf src && mkdir src
for d in a b c; do
  mkdir -p "src/$d"
  f=0
  while [ $f -lt 12 ]; do
    printf 'file %s of %s\n' $f $d >"src/$d/f$f.txt"
    f=$((f + 1))
  done
  head -c $((f * 3000 + 11)) random.bin >"src/$d/part.bin"
done
for n in 1 2 3; do
  for i in 1 2 3 4 5 6; do cat text.txt random.bin; done | head -c $((n * 700000 + 500000)) \
    >"src/large$n.bin"
done
(cd src && find . -type f | LC_ALL=C sort | xargs cksum) >src.sums

# Each run in a folder of the same name, so that the reports compare whole.
# The containers of the small files are those of one job; a large file's
# stream is packed in segments at more than one job, so its container
# differs and only its bytes back are compared.
for j in 1 2 8; do
  rm -rf "run$j" && mkdir "run$j" && cp -R src "run$j/tree"
  cd "run$j" || exit 1
  expect_rc "--jobs $j: encrypt" 0 kv encrypt --jobs $j --password-file ../pw --recurse tree
  mv out encrypt.out && cd ..
done
for j in 2 8; do
  same "--jobs $j: the encryption's report is that of one job" run1/encrypt.out "run$j/encrypt.out"
  diff -r -x 'large*' run1/tree "run$j/tree" >/dev/null ||
    fail "--jobs $j: the containers differ from one job's"
done
for j in 1 2 8; do
  cd "run$j" || exit 1
  expect_rc "--jobs $j: decrypt" 0 kv decrypt --jobs $j --password-file ../pw --recurse tree
  mv out decrypt.out
  (cd tree && find . -type f | LC_ALL=C sort | xargs cksum) >tree.sums
  cd ..
  same "--jobs $j: every file back" src.sums "run$j/tree.sums"
done
for j in 2 8; do
  same "--jobs $j: the decryption's report is that of one job" run1/decrypt.out "run$j/decrypt.out"
done

# One large file alone: its segments are packed on the spare workers, and
# its chunks are decrypted ahead of the expander on one of them.
cp src/large3.bin alone.bin
expect_rc "one file, --jobs 8: encrypt" 0 kv encrypt --jobs 8 --password-file pw alone.bin
expect_rc "one file, --jobs 8: decrypt" 0 kv decrypt --jobs 8 --password-file pw alone.bi-
cmp -s alone.bin src/large3.bin || fail "one file, --jobs 8: the bytes differ"

# Ctrl-C while eight workers are under way: every file is plain, a whole
# container, or both, and the run says it stopped.
rm -rf stop && cp -R src stop
for i in 1 2 3 4 5 6 7 8; do cat src/large3.bin src/large2.bin >"stop/more$i.bin"; done
# kolvar itself in the background, not the shell function around it, so
# that the signal reaches it.
"$kolvar" encrypt --jobs 8 --password-file pw --recurse stop >stop.out 2>stop.err &
pid=$!
# Ctrl-C once a large file's output is being written, or after 10 s.
i=0
while [ $i -lt 1000 ] && [ -z "$(find stop -maxdepth 1 -name '.kolvar-partial-*')" ]; do
  sleep 0.01
  i=$((i + 1))
done
kill -INT $pid 2>/dev/null
wait $pid
rc=$?
[ "$rc" = 0 ] || [ "$rc" = 1 ] || fail "Ctrl-C at --jobs 8: exit $rc; stderr: $(cat stop.err)"
[ "$rc" = 0 ] || expect_in "Ctrl-C at --jobs 8" stop.err "stopped"
[ -z "$(find stop -name '.kolvar-partial-*')" ] || fail "Ctrl-C at --jobs 8: a partial output is left"
expect_rc "Ctrl-C at --jobs 8: decrypt what was sealed" 0 kv decrypt --jobs 8 --password-file pw \
  --recurse stop
for f in src/a/f0.txt src/b/part.bin src/large2.bin; do
  cmp -s "$f" "stop/${f#src/}" || fail "Ctrl-C at --jobs 8: $f is not back"
done

finish "kolvar jobs and threads"
