#!/bin/sh
# large_files.sh -- kolvar round trips of files past 2 GiB and 4 GiB: a 2.2 GiB random file, a 5 GiB sparse one
# usage: large_files.sh WORK-FOLDER KOLVAR
# Minutes of work and up to about 7.5 GiB of disk at its peak; ./test.sh
# runs it only with KOLV_LARGE=1.
set -u
work=$1
kolvar=$2
failures=0
export KOLVAR_PASSWORD=large-files-pw

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
need=$((8 * 1024 * 1024))  # KiB
free=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
  echo "large files: skipped: $free KiB free here, $need needed"
  exit 0
fi

# round_trip NAME: encrypt, check the container took its place, decrypt, compare.
round_trip() {
  name=$1
  sum=$(cksum <"$name")
  size=$(stat -c %s "$name")
  container="${name%?}-"
  "$kolvar" encrypt "$name" >out 2>err || fail "$name: encrypt: exit $?: $(cat err)"
  grep -q "$name encrypted in $container" out || fail "$name: encrypt report: $(cat out)"
  [ ! -e "$name" ] || fail "$name: the plain file is still there"
  [ -s "$container" ] || { fail "$name: no container"; return; }
  "$kolvar" info "$container" >info 2>&1 || fail "$name: info: $(cat info)"
  "$kolvar" decrypt "$container" >out 2>err || fail "$name: decrypt: exit $?: $(cat err)"
  [ ! -e "$container" ] || fail "$name: the container is still there"
  [ "$(stat -c %s "$name")" = "$size" ] || fail "$name: size $(stat -c %s "$name"), expected $size"
  [ "$(cksum <"$name")" = "$sum" ] || fail "$name: the bytes differ"
  rm -f "$name"
}

# Incompressible, so the stream and the container pass 2 GiB as well.
head -c $((2200 * 1024 * 1024)) /dev/urandom >random.bin
round_trip random.bin

# Zeros but for a few bytes at 1 GiB, 4 GiB + 1 and the end: positions
# past every 32-bit boundary must come back where they were.
truncate -s $((5 * 1024 * 1024 * 1024)) sparse.bin
printf 'one' | dd of=sparse.bin bs=1 seek=$((1024 * 1024 * 1024)) conv=notrunc 2>/dev/null
printf 'four' | dd of=sparse.bin bs=1 seek=$((4 * 1024 * 1024 * 1024 + 1)) conv=notrunc 2>/dev/null
printf 'end' | dd of=sparse.bin bs=1 seek=$((5 * 1024 * 1024 * 1024 - 3)) conv=notrunc 2>/dev/null
round_trip sparse.bin

cd / && rm -rf "$work"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "large files: all passed"
