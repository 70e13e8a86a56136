#!/usr/bin/env bash
# refresh-guide.sh -- runs the headless demo and puts the README's pictures into docs/
# ./run.sh without a display saves its screenshots under build/screenshots/
# and writes nothing else outside build/; this takes each picture the README
# shows (docs/NAME.png) from there, without the empty desktop around the
# windows. The demo runs headless even when $DISPLAY is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
env -u DISPLAY ./run.sh
shots=build/screenshots
# The pictures the README shows, and any other that docs/ holds.
pictures=$({ grep -o 'docs/[A-Za-z0-9_-]*\.png' README.md; ls docs/*.png 2>/dev/null; } | sort -u)
[ -n "$pictures" ] || { echo "refresh-guide.sh: the README shows no pictures" >&2; exit 1; }
# Every picture must be there before one is written: a demo that saved only
# some changes nothing in docs/.
for picture in $pictures; do
  [ -f "$shots/$(basename "$picture")" ] ||
    { echo "refresh-guide.sh: the demo saved no $shots/$(basename "$picture")" >&2; exit 1; }
done
mkdir -p docs
trimmed=$(mktemp --suffix=.png)
trap 'rm -f "$trimmed"' EXIT
changed=0
for picture in $pictures; do
  # No time stamps in the file, and a picture whose pixels are those of
  # the one in docs/ is left as it is: a refresh that shows nothing new
  # changes no file.
  convert "$shots/$(basename "$picture")" -trim +repage -define png:exclude-chunks=date,time \
    "$trimmed"
  if [ -f "$picture" ] &&
     [ "$(compare -metric AE "$picture" "$trimmed" null: 2>&1 || true)" = 0 ]; then
    echo "-- $picture: as it was"
  else
    cp "$trimmed" "$picture"
    echo "-- $picture: refreshed"
    changed=$((changed + 1))
  fi
done
echo "-- $changed of the $(echo "$pictures" | wc -l) pictures refreshed in docs/"
