#!/bin/sh
# package_test.sh -- what cmake --install puts in place and the package CPack makes: kolvar runs from both
# usage: package_test.sh WORK-FOLDER BUILD-FOLDER CMAKE CPACK [EMULATOR]
# Natively the package is the .deb (exit 77, skipped, without dpkg-deb;
# lintian, when installed, must find no error); with an emulator it is the
# Windows build's zip, and kolvar.exe runs through the emulator.
set -u
work=$1
build=$2
cmake=$3
cpack=$4
emulator=${5:-}
failures=0
. "$(dirname "$0")/kolvar_test_lib.sh"
if [ -z "$emulator" ] && ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is not installed; skipped"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
unset KOLVAR_PASSWORD
printf 'pw-one\n' >pw
head -c 300000 /dev/urandom | od -An -tx1 >data.txt

# round_trip WHAT KOLVAR: a file through a container and back, in a folder
# of its own, and the same bytes through pipes (kv runs $kolvar).
round_trip() {
  kolvar=$2
  rm -rf "trip" && mkdir trip && cp data.txt trip/
  kv encrypt --quiet --password-file pw trip/data.txt || fail "$1: encrypt"
  [ -e trip/data.tx- ] && [ ! -e trip/data.txt ] || fail "$1: no container in place of the file"
  kv verify --quiet --password-file pw trip || fail "$1: verify"
  kv decrypt --quiet --password-file pw trip || fail "$1: decrypt"
  same "$1: round trip" trip/data.txt data.txt
  kv encrypt --stdout --password-file pw - <data.txt >trip/piped.tx- || fail "$1: encrypt --stdout"
  kv decrypt --stdout --password-file pw trip/piped.tx- | cmp -s - data.txt ||
    fail "$1: round trip through pipes"
  version=$(kv --version | tr -d '\r') || fail "$1: --version"
  [ "$version" = "kolvar $(cat version.want)" ] || fail "$1: --version says '$version'"
}
sed -n 's/^#define KOLVAR_VERSION "\(.*\)"$/\1/p' "$(dirname "$0")/../../tools/kolvar/kolvar_command_line.h" \
  >version.want

if [ -n "$emulator" ]; then
  # ---- the Windows build: the programs, the README and the licence under share/kolv32/
  "$cmake" --install "$build" --prefix "$work/installed" >install.out 2>&1 ||
    fail "cmake --install: $(cat install.out)"
  for f in kolv32.exe kolvar.exe README.md LICENSE; do
    [ -f "installed/share/kolv32/$f" ] || fail "cmake --install put no share/kolv32/$f in place"
  done
  round_trip "the installed tree" "$work/installed/share/kolv32/kolvar.exe"
  "$cpack" -G ZIP -B "$work/package" --config "$build/CPackConfig.cmake" >cpack.out 2>&1 ||
    fail "cpack: $(cat cpack.out)"
  zip=$(ls package/*.zip 2>/dev/null | head -n 1)
  [ -n "$zip" ] || { fail "cpack made no zip: $(cat cpack.out)"; finish "the installed tree and the zip"; }
  mkdir unpacked && (cd unpacked && "$cmake" -E tar xf "../$zip") || fail "unpack the zip"
  top=$(ls unpacked)
  for f in kolv32.exe kolvar.exe README.md LICENSE; do
    [ -f "unpacked/$top/share/kolv32/$f" ] || fail "the zip holds no share/kolv32/$f"
  done
  round_trip "the unpacked zip" "$work/unpacked/$top/share/kolv32/kolvar.exe"
  finish "the installed tree and the zip"
fi

# ---- cmake --install into a prefix of its own
"$cmake" --install "$build" --prefix "$work/installed" >install.out 2>&1 || fail "cmake --install: $(cat install.out)"
for f in bin/kolvar share/man/man1/kolvar.1.gz share/bash-completion/completions/kolvar \
  share/doc/kolvar/README.md share/doc/kolvar/copyright; do
  [ -f "installed/$f" ] || fail "cmake --install put no $f in place"
done
round_trip "the installed tree" "$work/installed/bin/kolvar"
if command -v man >/dev/null 2>&1; then
  man --warnings -l installed/share/man/man1/kolvar.1.gz >man.out 2>man.err || fail "man of the installed page"
  [ -s man.err ] && fail "the installed manual page: $(cat man.err)"
  expect_in "the installed manual page" man.out "decrypt --stdout"
fi

# ---- the .deb, unpacked as dpkg would lay it out
"$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >cpack.out 2>&1 ||
  fail "cpack: $(cat cpack.out)"
deb=$(ls package/*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "cpack made no .deb: $(cat cpack.out)"
  finish "the installed tree and the .deb"
fi
dpkg-deb -f "$deb" Package >field.out && expect_in "the package's name" field.out "kolvar"
dpkg-deb -f "$deb" Depends >depends.out
# dpkg-shlibdeps's view of what the binary links: the C and C++ libraries.
expect_in "the package's dependencies" depends.out "libc6"
expect_in "the package's dependencies" depends.out "libstdc++6"
dpkg-deb -x "$deb" root || fail "dpkg-deb -x"
for f in usr/bin/kolvar usr/share/man/man1/kolvar.1.gz usr/share/bash-completion/completions/kolvar \
  usr/share/doc/kolvar/copyright usr/share/doc/kolvar/changelog.gz; do
  [ -f "root/$f" ] || fail "the .deb holds no $f"
done
round_trip "the unpacked .deb" "$work/root/usr/bin/kolvar"
if command -v lintian >/dev/null 2>&1; then
  lintian "$deb" >lintian.out 2>&1
  grep '^E:' lintian.out >lintian.errors && fail "lintian: $(cat lintian.errors)"
fi

finish "the installed tree and the .deb"
