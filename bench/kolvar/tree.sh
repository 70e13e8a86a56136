# tree.sh -- the 64 MiB tree the kolvar benchmarks time, sourced by them:
# kolv_build_tree DIR fills DIR from files of this machine and sets
# tree_bytes and tree_files; tree_size and ls_sorted are theirs to use too,
# and so are the timing and ratio helpers at the end.
#
# Half text, half binary, 64 MiB in all:
#   text/licenses  every file of /usr/share/common-licenses      (small)
#   text/doc       plain files of /usr/share/doc, evenly picked  (small)
#   text/include   headers of /usr/include, evenly picked        (small)
#   text/joined    all headers end to end, cut into 4 MiB files  (large)
#   bin/programs   executables of /usr/bin under 1 MiB           (small)
#   bin/libraries  shared libraries of 1 to 8 MiB                (large)
# Each part is filled up to its share; the file that reaches the share is
# cut there. Files are renamed NNNN_name (name reduced to [A-Za-z0-9._+]),
# so no two containers can get the same name, and spread over nested
# subfolders, eight files a folder.
# shellcheck shell=bash

part_left=0   # bytes still free in the part being filled
part_index=0  # files placed in the part so far
tree=''      # the folder kolv_build_tree is filling

# place SRC PART: copies SRC into the tree under PART, cut to what is left.
place() {
  local src=$1 part=$2 size name dir dest
  ((part_left > 0)) || return 0
  size=$(stat -c %s "$src")
  ((size > 0)) || return 0
  name=$(basename "$src" | tr -c 'A-Za-z0-9._+\n' '_')
  dir=$(printf '%s/%s/d%02d/e%d' "$tree" "$part" $((part_index / 32)) $((part_index / 8 % 4)))
  dest=$(printf '%s/%04d_%s' "$dir" "$part_index" "$name")
  mkdir -p "$dir"
  if ((size > part_left)); then
    head -c "$part_left" "$src" >"$dest"
    size=$part_left
  else
    cp "$src" "$dest"
  fi
  part_left=$((part_left - size))
  part_index=$((part_index + 1))
}

# tree_size DIR: bytes in the files under DIR.
tree_size() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# every_nth N: keeps lines 1, N+1, 2N+1... of standard input.
every_nth() { awk -v n="$1" '(NR - 1) % n == 0'; }

# ls_sorted DIR FIND-ARGS...: regular files under DIR, sorted by path.
ls_sorted() {
  local dir=$1
  shift
  find "$dir" "$@" -type f -readable -print | LC_ALL=C sort
}

# kolv_build_tree DIR: builds the tree in DIR (made if missing).
kolv_build_tree() {
  tree=$1
  local MiB=$((1024 * 1024))
  local text_share=$((32 * MiB)) bin_share=$((32 * MiB))
  local f magic licenses_left text_small joined bin_small tree_dirs text_files bin_files large_files
  mkdir -p "$tree"
  echo "-- building the tree from files of this machine"
  # Text: the small files first, then the joined headers fill the share.
  part_left=$((6 * MiB)); part_index=0
  while IFS= read -r f; do place "$f" text/licenses; done \
    < <(ls_sorted /usr/share/common-licenses)
  licenses_left=$part_left
  part_left=$((licenses_left + 4 * MiB)); part_index=0
  while IFS= read -r f; do place "$f" text/doc; done \
    < <(ls_sorted /usr/share/doc ! -name '*.gz' -size -256k | every_nth 4 | head -n 120)
  part_left=$((part_left + 4 * MiB)); part_index=0
  while IFS= read -r f; do place "$f" text/include; done \
    < <(ls_sorted /usr/include -name '*.h' -size -256k | every_nth 40 | head -n 160)
  text_small=$(tree_size "$tree/text")
  joined=$((text_share - text_small))
  mkdir -p "$tree/text/joined/d00"
  (
    set +o pipefail
    ls_sorted /usr/include -name '*.h' | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c "$joined"
  ) | split -b $((4 * MiB)) -d -a 2 --additional-suffix=.h - "$tree/text/joined/d00/joined_"

  # Binary: small programs first, then libraries fill the share.
  part_left=$((8 * MiB)); part_index=0
  while IFS= read -r f; do
    magic=''
    IFS= read -r -n 4 magic <"$f" || true
    if [[ $magic == $'\x7fELF' ]]; then place "$f" bin/programs; fi
  done < <(ls_sorted /usr/bin -maxdepth 1 -executable -size -1024k | every_nth 4 | head -n 120)
  bin_small=$(tree_size "$tree/bin")
  part_left=$((bin_share - bin_small)); part_index=0
  while IFS= read -r f; do place "$f" bin/libraries; done \
    < <(ls_sorted /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -size +1024k -size -8193k | every_nth 2)

  tree_bytes=$(tree_size "$tree")
  tree_files=$(find "$tree" -type f | wc -l)
  tree_dirs=$(find "$tree" -mindepth 1 -type d | wc -l)
  text_files=$(find "$tree/text" -type f | wc -l)
  bin_files=$(find "$tree/bin" -type f | wc -l)
  large_files=$(find "$tree" -type f -size +1024k | wc -l)
  echo "tree: $tree_bytes bytes, $tree_files files ($text_files text, $bin_files binary, $large_files over 1 MiB) in $tree_dirs folders"
  if ((tree_bytes != 64 * MiB)); then
    echo "note: this machine gave less than 64 MiB of files" >&2
  fi
}

# ---------------------------------------------------------------- shared helpers
# kolv_password_file FILE: a fresh random password in FILE, owner-only.
kolv_password_file() {
  printf 'bench-%s\n' "$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" >"$1"
  chmod 600 "$1"
}
now() { date +%s%N; }
# secs START END: nanoseconds to seconds.
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
# paired LABEL RATIO...: the ratio line: the median of the pairs' ratios,
# then how many pairs and their range, which shows the noise; with
# paired_places decimals (2 unless the caller sets it).
paired() {
  local label=$1 places=${paired_places:-2}
  shift
  printf '%s\n' "$@" | sort -g | awk -v label="$label" -v p="$places" '
    { r[NR] = $1 }
    END {
      m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      f = "ratio: %s %." p "f  (%d pair%s, %." p "f..%." p "f)\n"
      printf f, label, m, NR, NR == 1 ? "" : "s", r[1], r[NR]
    }'
}
