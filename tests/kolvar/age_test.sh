#!/bin/sh
# age_test.sh -- the README's move of a tree of containers to age, run as it stands there, with Debian's age
# usage: age_test.sh WORK-FOLDER KOLVAR README
# Exit 77 (skipped) when age is not installed.
set -u
work=$1
kolvar=$2
readme=$3
emulator=
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"
if ! command -v age >/dev/null 2>&1 || ! command -v age-keygen >/dev/null 2>&1 ||
  ! command -v bash >/dev/null 2>&1; then
  echo "age, age-keygen or bash is not installed; skipped"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/bin" "$work/orig" && cd "$work" || exit 1
# The script as the README gives it, with the user's home here and kolvar
# on the PATH.
sed -n '/^## Moving an archive to age/,/^## /p' "$readme" | sed -n '/^```bash$/,/^```$/p' |
  sed '1d;$d' >move.sh
[ -s move.sh ] || { fail "no script in the README's section on age"; finish "age"; }
HOME=$work && export HOME
ln -s "$kolvar" bin/kolvar
PATH=$work/bin:$PATH && export PATH
unset KOLVAR_PASSWORD
printf 'pw-one\n' >.kolvar-pw
age-keygen -o archive-key.txt 2>/dev/null || fail "age-keygen"

# A tree: a subfolder, a name with blanks, an empty file, a file of more
# than a chunk, and a plain file whose name ends in "-", which is no
# container and must stay as it is.
make_tree() {
  rm -rf letters orig && mkdir -p letters/sub orig/sub
  printf 'Dear Ann,\r\nsee you at eight.\r\n' >"letters/to ann.txt"
  : >letters/sub/empty.dat
  head -c 200000 /dev/urandom | od -An -tx1 >letters/sub/big.log
  cp -R letters/. orig/
  kolvar encrypt --recurse --quiet --password-file .kolvar-pw letters || fail "encrypt the tree"
  printf 'not a container\n' >letters/notes.tx-
  cp letters/notes.tx- orig/
}
make_tree
bash move.sh >move.out 2>&1 || fail "the README's script: $(cat move.out)"
for f in "to ann.txt" sub/empty.dat sub/big.log; do
  if [ ! -e "letters/$f.age" ]; then
    fail "no letters/$f.age: $(cat move.out)"
    continue
  fi
  age --decrypt --identity archive-key.txt "letters/$f.age" >back 2>err || fail "age -d $f: $(cat err)"
  same "$f back through age -d" back "orig/$f"
  [ -e "letters/$f" ] && fail "a plain $f is on the disk"
done
remaining=$(find letters -name '*-' ! -name notes.tx- | wc -l)
[ "$remaining" = 0 ] || fail "containers left after their age files verified: $(find letters -name '*-')"
same "the plain file whose name ends in - stays" letters/notes.tx- orig/notes.tx-

# With a passphrase instead of the key: age asks for it on the terminal
# only, twice to encrypt and once to decrypt, so a pseudo-terminal types it.
if command -v python3 >/dev/null 2>&1; then
  cat >answer.py <<'EOF2'
import os, pty, sys
secret = sys.argv[1].encode() + b"\n"
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
seen = b""
answered = 0
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    seen += data
    # Each prompt names the passphrase and ends in ":".
    if seen.count(b"assphrase") > answered and seen.rstrip().endswith(b":"):
        os.write(fd, secret)
        answered += 1
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
EOF2
  make_tree
  python3 answer.py 'a passphrase' sh -c 'set -e; kolvar decrypt --stdout --quiet --password-file .kolvar-pw \
    letters/sub/big.lo- | age --passphrase --output letters/sub/big.log.age' >pty.out 2>&1 ||
    fail "kolvar decrypt --stdout | age --passphrase: $(cat pty.out)"
  python3 answer.py 'a passphrase' age --decrypt --output back letters/sub/big.log.age >pty.out 2>&1 ||
    fail "age --decrypt with the passphrase: $(cat pty.out)"
  same "big.log back through age with a passphrase" back orig/sub/big.log
else
  echo "python3 is not installed: the passphrase case is skipped"
fi

# A damaged container: the script stops before it moves anything, and
# deletes nothing.
make_tree
printf 'UUUUUUUUUUUUUUUU' | dd of=letters/sub/big.lo- bs=1 seek=40000 conv=notrunc 2>/dev/null
bash move.sh >move.out 2>&1 && fail "the script went on over a damaged container"
[ -z "$(find letters -name '*.age')" ] || fail "an age file was made beside a damaged container"
[ "$(find letters -name '*-' | wc -l)" = 4 ] || fail "a container was deleted: $(find letters)"

finish "the move to age"
