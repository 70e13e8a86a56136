#!/usr/bin/env bash
# identity_check.sh [PAIRS] -- what the per-file identity checks cost a tree:
# kolvar built twice from the same sources, once as it is and once with the
# checks made no-ops, timed on the tree of bench/kolvar/run.sh.
#
# The checks of an in-place run: the input's identity taken from its open
# handle (fstat); its deletion only when the name still means that file
# (DeleteUnchangedInput: on POSIX the file set aside under a private name,
# held, leased, tested and unlinked, in place of one unlink); every file the
# run meets looked up to be compared with the run's own files (stat in
# OwnFileAt). The second build comes from the patch below (the fstat left
# out, a plain delete, no look-up), applied in a temporary worktree of
# KOLV_IDENTITY_REV (default HEAD, so that uncommitted edits of the work
# tree are in neither build; KOLV_IDENTITY_REV=work takes HEAD with the work
# tree's edits and new files copied in, for both builds). The patch is
# benchmark-only and never reaches the program; when the code it touches
# moves, it fails to apply and says so. Where strace is installed, the
# system calls of one encryption of the tree are counted in both builds,
# which shows that the patch took out what it should.
#
# PAIRS (default 9) pairs, the two builds alternating, the one that goes
# first in a pair changing every pair (A B, B A, ...), so that neither gains
# from its place: each side encrypts a fresh copy of the tree with `kolvar
# encrypt --recurse --jobs 1` and decrypts it with `decrypt --recurse
# --jobs 1`, the round trip checked outside the clock.
# KOLV_IDENTITY_CONTROL=1 leaves the patch out, so that both builds are the
# same: its ratios show what the harness alone gives on this machine.
# Each ratio is time with the checks / time without, the median of the
# pairs' own ratios; the aim is at most 1.02. The wall-clock lines are the
# measure; the `(processor time)` lines (user + system time of kolvar, from
# the shell's `times`, to the millisecond) leave out the waits for the disk,
# which other work on the machine makes noisy. Nothing is downloaded.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

pairs=${1:-9}
rev=${KOLV_IDENTITY_REV:-HEAD}
if ! [[ $pairs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: [KOLV_IDENTITY_REV=REV] $0 [PAIRS]" >&2
  exit 2
fi

source tools/packages.sh
kolv_ensure_packages cmake ninja-build g++ googletest libgtest-dev git

work=$(mktemp -d)
src=$work/src
cleanup() {
  if [ -d "$src" ]; then git -C "$root" worktree remove --force "$src" >/dev/null 2>&1 || true; fi
  git -C "$root" worktree prune >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
die() { echo "error: $*" >&2; exit 1; }

# ---------------------------------------------------------------- builds
base=$rev
[[ $rev == work ]] && base=HEAD
commit=$(git -C "$root" rev-parse --verify "$base^{commit}") || die "no commit $rev"
git -C "$root" worktree add --detach "$src" "$commit" >/dev/null 2>&1 || die "git worktree add failed"
echo "-- building kolvar of $(git -C "$root" log -1 --format='%h %s' "$commit" | cut -c1-72)"
if [[ $rev == work ]]; then
  echo "   with the work tree's uncommitted edits and new files"
  git -C "$root" diff --binary HEAD | git -C "$src" apply --allow-empty - \
    || die "the work tree's edits do not apply to HEAD"
  git -C "$root" ls-files -z --others --exclude-standard \
    | (cd "$root" && xargs -0 -r cp --parents -t "$src") || die "copying the new files failed"
fi
build() {
  if ! { cmake -G Ninja -S "$src" -B "$1" -DCMAKE_BUILD_TYPE=Release \
         && cmake --build "$1" --target kolvar; } >"$work/build.log" 2>&1; then
    tail -n 20 "$work/build.log" >&2
    die "the build in $1 failed"
  fi
}
build "$work/with"

# The checks made no-ops: no fstat at open (the identity left zero, which
# nothing but the deletion reads), a plain delete of the input, no stat
# against the run's own files.
if [[ ${KOLV_IDENTITY_CONTROL:-0} == 1 ]]; then
  echo "   control: the second build without the patch, the same as the first"
  apply_patch() { cat >/dev/null; }
else
  apply_patch() { git -C "$src" apply - || die "the patch no longer applies to $rev: renew it"; }
fi
apply_patch <<'PATCH'
diff --git a/container/safe_write.cpp b/container/safe_write.cpp
--- a/container/safe_write.cpp
+++ b/container/safe_write.cpp
@@ -174,5 +174,7 @@ void SweepPartialsBeside(const char *path, SweptPartialHandler handler, void *co
 }
 
 int16_t DeleteUnchangedInput(const char *path, const SystemFileIdentity *identity) {
+  (void)identity;
+  return lastFileError = SystemDelete(path);
   return lastFileError = SystemDeleteIfUnchanged(path, identity);
 }
diff --git a/operations/file_run.cpp b/operations/file_run.cpp
--- a/operations/file_run.cpp
+++ b/operations/file_run.cpp
@@ -361,6 +361,8 @@ static void EndWorkers(void) {
 
 /* The front end's own file that path names, or null. */
 static const RunOwnFile *OwnFileAt(const char *path) {
+  (void)path;
+  return nullptr;
   if (currentRun->ownFileCount == 0) return nullptr;
   SystemFileIdentity identity;
   if (SystemIdentifyPath(path, &identity) != 0) return nullptr;
diff --git a/platform/posix/file_system_posix.cpp b/platform/posix/file_system_posix.cpp
--- a/platform/posix/file_system_posix.cpp
+++ b/platform/posix/file_system_posix.cpp
@@ -495,6 +495,9 @@ static void IdentityOf(const struct stat *status, SystemFileIdentity *identity)
 }
 
 int16_t SystemIdentifyFile(SystemFile file, SystemFileIdentity *identity) {
+  (void)file;
+  *identity = SystemFileIdentity{};
+  return 0;
   struct stat status;
   if (fstat((int)file, &status) != 0) return SystemErrnoCode(errno, nullptr, false);
   IdentityOf(&status, identity);
PATCH
build "$work/without"
with=$work/with/kolvar
without=$work/without/kolvar

# ---------------------------------------------------------------- the tree
source bench/kolvar/tree.sh
tree=$work/tree
kolv_build_tree "$tree"
pwfile=$work/password
kolv_password_file "$pwfile"
paired_places=3

# ---------------------------------------------------------------- helpers
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# run_kolvar BINARY VERB DIR: kolvar VERB --recurse --jobs 1 on DIR; sets
# t_run (wall, s) and c_run (its processor time, s). The processor time
# leaves out the waits for the disk, which a loaded machine makes noisy,
# and keeps the system calls the checks add.
run_kolvar() {
  local t0 t1
  t0=$(now)
  times >"$work/times0"
  "$1" "$2" --recurse --jobs 1 --password-file "$pwfile" "$3" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar $2 ($1) failed"; }
  times >"$work/times1"
  t1=$(now)
  t_run=$(secs "$t0" "$t1")
  c_run=$(awk 'FNR == 2 { split($1, u, /[ms]/); split($2, k, /[ms]/)
                          c[NR > FNR] = u[1] * 60 + u[2] + k[1] * 60 + k[2] }
               END { printf "%.3f", c[1] - c[0] }' "$work/times0" "$work/times1")
}

# side BINARY: encrypts and decrypts a fresh copy of the tree; sets te, td
# (wall) and pe, pd (processor time).
side() {
  local copy=$work/copy left
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  run_kolvar "$1" encrypt "$copy"
  te=$t_run pe=$c_run
  left=$(find "$copy" -type f ! -name '*-' | wc -l)
  ((left == 0)) || die "kolvar encrypt ($1) left $left plain files"
  run_kolvar "$1" decrypt "$copy"
  td=$t_run pd=$c_run
  diff -r "$tree" "$copy" >/dev/null || die "the tree decrypted by $1 differs from the original"
  rm -rf "$copy"
}

# system_calls BINARY: the system calls of one encryption of the tree.
system_calls() {
  local copy=$work/copy
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  strace -f -qq -c -o "$work/strace" \
    "$1" encrypt --recurse --jobs 1 --password-file "$pwfile" "$copy" >/dev/null 2>&1 \
    || die "kolvar encrypt under strace failed"
  rm -rf "$copy"
  awk '$NF == "total" { print $4 }' "$work/strace"
}

if command -v strace >/dev/null; then
  calls_with=$(system_calls "$with")
  calls_without=$(system_calls "$without")
  echo "system calls of one encryption of the tree ($tree_files files): with the checks $calls_with, without $calls_without"
fi

# ---------------------------------------------------------------- pairs
pairs_e=() pairs_d=() pairs_pe=() pairs_pd=()
for ((pair = 1; pair <= pairs; pair++)); do
  if ((pair % 2)); then
    side "$with"; we=$te wd=$td wpe=$pe wpd=$pd
    side "$without"; ne=$te nd=$td npe=$pe npd=$pd
  else
    side "$without"; ne=$te nd=$td npe=$pe npd=$pd
    side "$with"; we=$te wd=$td wpe=$pe wpd=$pd
  fi
  echo "pair $pair: encrypt $we s with, $ne s without (processor $wpe s, $npe s);" \
    "decrypt $wd s with, $nd s without (processor $wpd s, $npd s)"
  pairs_e+=("$(ratio "$we" "$ne")"); pairs_d+=("$(ratio "$wd" "$nd")")
  pairs_pe+=("$(ratio "$wpe" "$npe")"); pairs_pd+=("$(ratio "$wpd" "$npd")")
done
label="identity check"
[[ ${KOLV_IDENTITY_CONTROL:-0} == 1 ]] && label="identity check control (no patch)"
echo "-- results ($pairs pair(s); time with the identity checks / time without; $tree_bytes bytes, $tree_files files)"
paired "$label encrypt tree" "${pairs_e[@]}"
paired "$label decrypt tree" "${pairs_d[@]}"
paired "$label encrypt tree (processor time)" "${pairs_pe[@]}"
paired "$label decrypt tree (processor time)" "${pairs_pd[@]}"
echo "(aim: at most 1.02)"
