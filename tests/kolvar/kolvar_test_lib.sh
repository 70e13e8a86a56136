# kolvar_test_lib.sh -- sourced by the kolvar end-to-end tests: running kolvar, and checks that count failures
# The caller sets kolvar and emulator (empty natively) and failures=0.

kv() { $emulator "$kolvar" "$@"; }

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
  if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all passed"
  exit 0
}
