# kolvar_test_lib.sh -- sourced by the kolvar end-to-end tests: running kolvar, and checks that count failures
# The caller sets kolvar and emulator (empty natively) and failures=0.

# Under Wine, kolvar.exe now and then ends with status 1 and no byte on
# stdout or stderr, under load, before it has done anything (its files are
# as they were). kolvar itself always says something when it fails, so
# such a run is taken for a launch that failed and made once more, and
# the test says so on its own output; a second silent end is reported as
# it is.
kv_dir=$(mktemp -d /tmp/kv-capture.XXXXXX)
kv() {
  if [ -z "$emulator" ]; then
    "$kolvar" "$@"
    return
  fi
  $emulator "$kolvar" "$@" >"$kv_dir/out" 2>"$kv_dir/err"
  kv_rc=$?
  if [ "$kv_rc" != 0 ] && [ ! -s "$kv_dir/out" ] && [ ! -s "$kv_dir/err" ]; then
    echo "note: kolvar.exe $1 $2 ended with status $kv_rc and no output; run once more" \
      >>"$kv_dir/silent-ends"
    $emulator "$kolvar" "$@" >"$kv_dir/out" 2>"$kv_dir/err"
    kv_rc=$?
  fi
  cat "$kv_dir/out"
  cat "$kv_dir/err" >&2
  rm -f "$kv_dir/out" "$kv_dir/err"
  return "$kv_rc"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_rc WHAT EXPECTED COMMAND...: runs it with stdout to out, stderr to err.
# Its variables have names of their own: a caller's loop variables stay.
expect_rc() {
  rc_what=$1
  rc_want=$2
  shift 2
  "$@" >out 2>err
  rc_got=$?
  if [ "$rc_got" != "$rc_want" ]; then
    # The report says which file did not go through.
    fail "$rc_what: exit $rc_got, expected $rc_want; stderr: $(cat err); stdout, last lines: $(tail -n 12 out)"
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

# finish WHAT: the summary line, and the exit status CTest reads.
finish() {
  if [ -s "$kv_dir/silent-ends" ]; then cat "$kv_dir/silent-ends"; fi
  rm -rf "$kv_dir"
  if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all passed"
  exit 0
}
