#!/usr/bin/env bash
# draw-icons.sh -- draws the program's icons (32x32 and 16x16) with ImageMagick
# The .ico files it writes are committed; run it again only to change them.
set -euo pipefail
cd "$(dirname "$0")/../resources"
draw() { # name, then draw primitives for a 32x32 canvas
  local name=$1; shift
  convert -size 32x32 xc:none "$@" -define icon:auto-resize=32,16 "$name.ico"
}
# ICON_2: a brass key.
draw icon_2 -stroke black -strokewidth 1 -fill '#e0b000' \
  -draw 'circle 10,16 10,8' -fill none -draw 'circle 10,16 10,13' \
  -fill '#e0b000' -draw 'rectangle 17,14 30,18' \
  -draw 'rectangle 24,18 26,23' -draw 'rectangle 28,18 30,22'
# ICON_3: a closed red padlock.
draw icon_3 -stroke black -strokewidth 2 -fill none \
  -draw 'roundrectangle 9,3 23,20 6,6' -strokewidth 1 -fill '#d00000' \
  -draw 'rectangle 5,14 27,30' -fill black -draw 'rectangle 15,19 17,25'
# ICON_4: a card index of correspondents.
draw icon_4 -stroke black -strokewidth 1 -fill '#ffffc0' \
  -draw 'rectangle 3,8 25,28' -fill '#ffffe0' -draw 'rectangle 7,4 29,24' \
  -stroke '#0000a0' -draw 'line 10,10 26,10' -draw 'line 10,14 26,14' \
  -draw 'line 10,18 22,18'
