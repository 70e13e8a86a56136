#!/bin/sh
# manual_test.sh -- kolvar --help, the manual page kolvar(1) and the README name the same options and variables
# usage: manual_test.sh WORK-FOLDER KOLVAR MANUAL-PAGE README BASH-COMPLETION
set -u
work=$1
kolvar=$2
manual=$3
readme=$4
completion=$5
emulator=
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Every help text kolvar has: the overall one and each verb's.
kv --help >help.txt || fail "kolvar --help"
for verb in encrypt decrypt verify info "message encrypt" "message decrypt" "db list" "db add" \
  "db remove" "db passwd" "stream compress" "stream expand"; do
  # shellcheck disable=SC2086
  kv $verb --help >>help.txt || fail "kolvar $verb --help"
done
# The verbs the overall help lists are the verbs asked above.
# ("kolvar help VERB" is the help's own way in, not one of its verbs.)
grep -o '^  kolvar [a-z]\+\( [a-z]\+\)\?' help.txt | sed 's/^  kolvar //' | sort -u >verbs.help
grep -o '^\.B kolvar [a-z]\+\( [a-z]\+\)\?' "$manual" | sed 's/^\.B kolvar //' | grep -v -x help |
  sort -u >verbs.man
same "the verbs of --help and of the manual page" verbs.help verbs.man

# Names as a reader sees them: roff's "\-" is "-"; "--opt" is the manual's
# and the README's placeholder for any option.
words() {  # words FILE: the long options and the variables that FILE names
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1" | grep -o -e '--[a-z][a-z-]*[a-z]' -e 'KOLVAR_[A-Z_]*[A-Z]' |
    grep -v -x -e '--opt' | sort -u
}
words help.txt >help.words
words "$manual" >manual.words
# "--name" and "--stdout" are among them: the table cannot pass empty.
for word in --stdout --name --quiet --verbose --check KOLVAR_PASSWORD; do
  grep -q -x -e "$word" help.words || fail "--help does not name $word"
done
comm -23 help.words manual.words >missing.manual
comm -13 help.words manual.words >missing.help
[ -s missing.manual ] && fail "the manual page does not name: $(tr '\n' ' ' <missing.manual)"
[ -s missing.help ] && fail "--help does not name what the manual page does: $(tr '\n' ' ' <missing.help)"

# The README's kolvar sections name no option or variable kolvar lacks
# (but for those of age, cmake and cpack, which they also show).
sed -n '/^## kolvar, the command line/,/^## What happens to a file/p' "$readme" >readme.kolvar
sed -n '/^## Moving an archive to age/,/^## /p' "$readme" >>readme.kolvar
words readme.kolvar | grep -v -e '^--recipient$' -e '^--passphrase$' -e '^--decrypt$' -e '^--identity$' \
  -e '^--output$' -e '^--install$' -e '^--config$' >readme.words
comm -23 readme.words help.words >missing.readme
[ -s missing.readme ] && fail "the README names what --help does not: $(tr '\n' ' ' <missing.readme)"

# The completion offers each verb the options of its --help.
for verb in encrypt decrypt verify info "message encrypt" "message decrypt" "db list" "db add" \
  "db remove" "db passwd" "stream compress" "stream expand"; do
  # shellcheck disable=SC2086
  kv $verb --help | sed -n '/^Options:/,/^$/p' | grep -o '^  \(-h,\)\?--[a-z-]*' |
    sed 's/^  \(-h,\)\?//' | sort -u >verb.help
  bash -c '. "$1"; _kolvar_options "$2"' sh "$completion" "$verb" | tr ' ' '\n' | sort -u >verb.completion
  same "the completion's options of $verb" verb.help verb.completion
done

# The page itself reads without a warning.
if command -v man >/dev/null 2>&1; then
  man --warnings -l "$manual" >rendered.txt 2>warnings.txt
  [ -s warnings.txt ] && fail "man --warnings: $(cat warnings.txt)"
  grep -q 'EXIT STATUS' rendered.txt || fail "the manual page did not render"
fi

finish "kolvar --help, kolvar(1) and the README"
