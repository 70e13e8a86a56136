#!/usr/bin/env bash
# run.sh [RUNS] -- times `kolvar encrypt/decrypt --recurse` on a 64 MiB tree
# of mixed files taken from this machine, side by side with gpg (symmetric,
# zlib) file by file on a copy of the same tree, and prints the throughput
# ratios and kolvar's peak resident size.
#
# RUNS (default 1) repeats each side, the two sides alternating (kolvar,
# gpg, kolvar, gpg...); each ratio is the median of the runs' own ratios, so
# that a neighbour's load hits both sides of a pair alike.
# gpg runs with its own defaults, whose iterated passphrase hashing costs the
# same for every file whatever its size; the run also times gpg on a 1-byte
# file to show that cost. KOLV_GPG_S2K_COUNT=N passes --s2k-count N to gpg's
# encryption (and so to its decryption) to see the comparison without it.
# Throughput is tree bytes / wall seconds, so a ratio is gpg time / kolvar
# time. MB/s means 10^6 bytes per second. Nothing is downloaded: the tree is
# copied from /usr (sorted lists, so the same machine gives the same tree).
# kolvar runs with --jobs 1 beside gpg, which takes one file at a time.
#
# Then the same tree with --jobs 1, 2 and the number of processors, paired
# run by run: the scaling of kolvar's parallel runs; where the machine has
# more than two processors, --jobs 1 and 2 once more kept to two of them.
#
# Then one file of 1 GiB, the files of /usr end to end (no zeros), against
# gpg and `age -p` (installed from Debian's package where missing; age takes
# its passphrase from a terminal only, so it gets one through script(1)),
# kolvar with --jobs 1, and once more with every processor, that line
# labelled as parallel against serial.
# KOLV_LARGE_RUNS=N (default 1) pairs for it, 0 leaves it out: one pair
# takes about two minutes and 4 GiB of the temporary folder's disk.
# KOLV_LARGE_MIB=N makes the file N MiB instead (to try the script out).
# KOLV_KOLVAR=PATH times that kolvar binary instead of building and using
# build/native/kolvar (a build folder of one's own, or another revision's).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# A relative KOLV_KOLVAR names a file from where the script was started.
kolvar_given=${KOLV_KOLVAR:+$(realpath -m "$KOLV_KOLVAR")}
cd "$root"

runs=${1:-1}
large_runs=${KOLV_LARGE_RUNS:-1}
large_mib=${KOLV_LARGE_MIB:-1024}
if ! [[ $runs =~ ^[1-9][0-9]*$ && $large_runs =~ ^[0-9]+$ && $large_mib =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: [KOLV_LARGE_RUNS=N] $0 [RUNS]" >&2
  exit 2
fi

# Only an incomplete machine pays for a package index refresh.
source tools/packages.sh
kolv_ensure_packages cmake ninja-build g++ googletest libgtest-dev gnupg time bsdutils

if [ -n "$kolvar_given" ]; then
  kolvar=$kolvar_given
  [ -x "$kolvar" ] || { echo "error: KOLV_KOLVAR=$KOLV_KOLVAR is no executable" >&2; exit 2; }
else
  if [ ! -f build/native/build.ninja ]; then
    cmake -G Ninja -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build build/native --target kolvar >/dev/null
  kolvar=$root/build/native/kolvar
fi

work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
cleanup() {
  if [ -d "$GNUPGHOME" ]; then gpgconf --kill gpg-agent >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- the tree
# Built by bench/kolvar/tree.sh, which bench/kolvar/identity_check.sh shares.
source bench/kolvar/tree.sh
MiB=$((1024 * 1024))
tree=$work/tree
kolv_build_tree "$tree"

# One password for both sides, in a file of the temporary folder.
pwfile=$work/password
kolv_password_file "$pwfile"

# ---------------------------------------------------------------- helpers
mbps() { awk -v n="$tree_bytes" -v t="$1" 'BEGIN { printf "%.1f", n / t / 1e6 }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b > a) ? b : a }'; }
die() { echo "error: $*" >&2; exit 1; }

# ---------------------------------------------------------------- kolvar
# time_kolvar VERB DIR [JOBS]: runs kolvar VERB --recurse --jobs JOBS (1
# unless given: gpg works on one file at a time) on DIR; sets t_run (s)
# and rss_run (KiB).
# CPUS, when given, is a taskset(1) list the run is kept to.
time_kolvar() {
  local verb=$1 dir=$2 jobs=${3:-1} cpus=${4:-} t0 t1
  local pin=()
  [[ -n $cpus ]] && pin=(taskset -c "$cpus")
  t0=$(now)
  if ! /usr/bin/time -f %M -o "$work/rss" "${pin[@]}" \
      "$kolvar" "$verb" --recurse --jobs "$jobs" --password-file "$pwfile" "$dir" >"$work/kolvar.log" 2>&1; then
    tail -n 20 "$work/kolvar.log" >&2
    die "kolvar $verb failed"
  fi
  t1=$(now)
  t_run=$(secs "$t0" "$t1")
  rss_run=$(tail -n 1 "$work/rss")
}

# ---------------------------------------------------------------- gpg
mkdir -m 700 "$GNUPGHOME"
gpg_opts=(--batch --yes --pinentry-mode loopback --passphrase-file "$pwfile")
gpg_enc_opts=(--symmetric --compress-algo zlib)
if [ -n "${KOLV_GPG_S2K_COUNT:-}" ]; then
  gpg_enc_opts+=(--s2k-count "$KOLV_GPG_S2K_COUNT")
fi
# The agent is started before the clock runs.
gpg-connect-agent /bye >/dev/null 2>&1 || true

# gpg_encrypt DIR / gpg_decrypt DIR: every file in place, as kolvar does:
# the result is written beside the file, then the source is deleted. The
# list is taken first, so the new files are not met again.
gpg_encrypt() {
  local f files
  mapfile -d '' files < <(find "$1" -type f -print0)
  for f in "${files[@]}"; do
    gpg "${gpg_opts[@]}" "${gpg_enc_opts[@]}" -o "$f.gpg" "$f" 2>>"$work/gpg.log" \
      || die "gpg failed to encrypt $f: $(tail -n 3 "$work/gpg.log")"
    rm -f "$f"
  done
}
gpg_decrypt() {
  local f files
  mapfile -d '' files < <(find "$1" -type f -name '*.gpg' -print0)
  for f in "${files[@]}"; do
    gpg "${gpg_opts[@]}" --decrypt -o "${f%.gpg}" "$f" 2>>"$work/gpg.log" \
      || die "gpg failed to decrypt $f: $(tail -n 3 "$work/gpg.log")"
    rm -f "$f"
  done
}

# gpg's cost per file whatever its size: 5 times a 1-byte file each way.
mkdir "$work/one"
printf 'x' >"$work/one/byte"
cp "$work/one/byte" "$work/one/byte.orig"
t0=$(now)
for _ in 1 2 3 4 5; do
  gpg "${gpg_opts[@]}" "${gpg_enc_opts[@]}" -o "$work/one/byte.gpg" "$work/one/byte" 2>>"$work/gpg.log" \
    || die "gpg failed on a 1-byte file"
done
t1=$(now)
for _ in 1 2 3 4 5; do
  gpg "${gpg_opts[@]}" --decrypt -o "$work/one/byte" "$work/one/byte.gpg" 2>>"$work/gpg.log" \
    || die "gpg failed on a 1-byte file"
done
t2=$(now)
cmp -s "$work/one/byte" "$work/one/byte.orig" || die "gpg round trip of a 1-byte file failed"
s2k=$(gpg "${gpg_opts[@]}" --list-packets "$work/one/byte.gpg" 2>/dev/null \
  | sed -n 's/.*count \([0-9]*\).*/\1/p' | head -n 1)
echo "gpg on a 1-byte file (mean of 5): encrypt $(secs 0 $(((t1 - t0) / 5))) s, decrypt $(secs 0 $(((t2 - t1) / 5))) s; s2k count ${s2k:-unknown}"
rm -rf "$work/one"

# ---------------------------------------------------------------- runs
best_ke='' best_kd='' best_ge='' best_gd='' rss_e='' rss_d=''
pairs_e=() pairs_d=()
for ((run = 1; run <= runs; run++)); do
  echo "-- run $run of $runs"

  copy=$work/ours
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  time_kolvar encrypt "$copy"
  ke=$t_run; rss_e=$(max "$rss_e" "$rss_run")
  left=$(find "$copy" -type f ! -name '*-' | wc -l)
  ((left == 0)) || die "kolvar encrypt left $left plain files"
  ours_size=$(tree_size "$copy")
  time_kolvar decrypt "$copy"
  kd=$t_run; rss_d=$(max "$rss_d" "$rss_run")
  diff -r "$tree" "$copy" >/dev/null || die "the tree decrypted by kolvar differs from the original"
  echo "kolvar encrypt: $ke s, $(mbps "$ke") MB/s (run $run)"
  echo "kolvar decrypt: $kd s, $(mbps "$kd") MB/s (run $run)"
  best_ke=$(min "$best_ke" "$ke"); best_kd=$(min "$best_kd" "$kd")
  rm -rf "$copy"

  copy=$work/gpg
  cp -a "$tree" "$copy"
  t0=$(now); gpg_encrypt "$copy"; t1=$(now)
  ge=$(secs "$t0" "$t1")
  left=$(find "$copy" -type f ! -name '*.gpg' | wc -l)
  ((left == 0)) || die "gpg encrypt left $left plain files"
  gpg_size=$(tree_size "$copy")
  t0=$(now); gpg_decrypt "$copy"; t1=$(now)
  gd=$(secs "$t0" "$t1")
  diff -r "$tree" "$copy" >/dev/null || die "the tree decrypted by gpg differs from the original"
  echo "gpg encrypt: $ge s, $(mbps "$ge") MB/s (run $run)"
  echo "gpg decrypt: $gd s, $(mbps "$gd") MB/s (run $run)"
  best_ge=$(min "$best_ge" "$ge"); best_gd=$(min "$best_gd" "$gd")
  pairs_e+=("$(ratio "$ge" "$ke")"); pairs_d+=("$(ratio "$gd" "$kd")")
  rm -rf "$copy"
done

echo "-- results ($runs pair(s); times are the fastest run of each side; $tree_bytes bytes, $tree_files files)"
echo "kolvar encrypt tree: $best_ke s, $(mbps "$best_ke") MB/s"
echo "kolvar decrypt tree: $best_kd s, $(mbps "$best_kd") MB/s"
echo "gpg encrypt tree: $best_ge s, $(mbps "$best_ge") MB/s"
echo "gpg decrypt tree: $best_gd s, $(mbps "$best_gd") MB/s"
echo "encrypted size: kolvar $ours_size bytes, gpg $gpg_size bytes"
paired "encrypt tree" "${pairs_e[@]}"
paired "decrypt tree" "${pairs_d[@]}"
echo "kolvar peak RSS encrypt: $rss_e KiB"
echo "kolvar peak RSS decrypt: $rss_d KiB"
echo "(aim: ratios at least 1.5, peak RSS at most 8192 KiB)"

# ---------------------------------------------------------------- --jobs
# The same tree with --jobs 1, 2 and N (the processors), in turn within each
# run (the order reversed every other run); each ratio is the --jobs 1 time
# over the --jobs J time of the same run, the median of the runs. Where the
# machine has more than two processors, --jobs 1 and 2 are also timed kept
# to two of them (taskset -c 0,1), which is what "two processors" means.
nproc_jobs=$(nproc)
configs=(1 2)
((nproc_jobs > 2)) && configs+=("$nproc_jobs")
((nproc_jobs > 2)) && command -v taskset >/dev/null && configs+=(1@0,1 2@0,1)
declare -A jobs_pairs_e=() jobs_pairs_d=()
for ((run = 1; run <= runs; run++)); do
  order=("${configs[@]}")
  if ((run % 2 == 0)); then order=($(printf '%s\n' "${configs[@]}" | tac)); fi
  declare -A te=() td=()
  for c in "${order[@]}"; do
    j=${c%@*}
    cpus=''
    [[ $c == *@* ]] && cpus=${c#*@}
    copy=$work/jobs
    rm -rf "$copy"
    cp -a "$tree" "$copy"
    time_kolvar encrypt "$copy" "$j" "$cpus"
    te[$c]=$t_run
    time_kolvar decrypt "$copy" "$j" "$cpus"
    td[$c]=$t_run
    diff -r "$tree" "$copy" >/dev/null || die "the tree decrypted with --jobs $c differs from the original"
    echo "kolvar --jobs $c: encrypt ${te[$c]} s ($(mbps "${te[$c]}") MB/s), decrypt ${td[$c]} s ($(mbps "${td[$c]}") MB/s) (run $run)"
    rm -rf "$copy"
  done
  for c in "${configs[@]}"; do
    base=1
    [[ $c == *@* ]] && base=1@${c#*@}
    [[ $c == "$base" ]] && continue
    jobs_pairs_e[$c]+=" $(ratio "${te[$base]}" "${te[$c]}")"
    jobs_pairs_d[$c]+=" $(ratio "${td[$base]}" "${td[$c]}")"
  done
  unset te td
done
echo "-- results, --jobs on the tree ($runs run(s); --jobs 1 time / --jobs J time; $nproc_jobs processors;"
echo "   J@0,1: both runs kept to processors 0 and 1)"
for c in "${configs[@]}"; do
  [[ $c == 1 || $c == 1@* ]] && continue
  base=1
  [[ $c == *@* ]] && base=1@${c#*@}
  # shellcheck disable=SC2086
  paired "encrypt tree --jobs $c/--jobs $base" ${jobs_pairs_e[$c]}
  # shellcheck disable=SC2086
  paired "decrypt tree --jobs $c/--jobs $base" ${jobs_pairs_d[$c]}
done

# ---------------------------------------------------------------- 1 GiB
((large_runs > 0)) || exit 0
kolv_ensure_packages age
large=$work/large
mkdir "$large"
big=$large/plain.bin
echo "-- building a $large_mib MiB file from the files of /usr"
(
  set +o pipefail
  ls_sorted /usr/lib /usr/share /usr/bin | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c $((large_mib * MiB))
) >"$big"
big_bytes=$(stat -c %s "$big")
((big_bytes == large_mib * MiB)) || die "this machine gave only $big_bytes bytes for the $large_mib MiB file"
if ((large_mib == 1024)); then size_label=1GiB; else size_label=${large_mib}MiB; fi
big_mbps() { awk -v n="$big_bytes" -v t="$1" 'BEGIN { printf "%.1f", n / t / 1e6 }'; }
# age reads its passphrase from the terminal alone: script(1) gives it one,
# and the passphrase is typed ahead into it (twice to encrypt, to confirm).
age_pass=$(head -n 1 "$pwfile")
# age_run ANSWERS AGE-ARGS...: age under a terminal, the passphrase typed
# ANSWERS times.
age_run() {
  local answers=$1 i
  shift
  for ((i = 0; i < answers; i++)); do printf '%s\n' "$age_pass"; done \
    | script -q -e -c "$(printf '%q ' age "$@")" /dev/null >"$work/age.log" 2>&1
}

pairs_le=() pairs_ld=() pairs_ae=() pairs_ad=() pairs_pe=() pairs_pd=()
for ((run = 1; run <= large_runs; run++)); do
  echo "-- $size_label file, run $run of $large_runs"
  cp "$big" "$large/ours.bin"
  t0=$(now)
  "$kolvar" encrypt --jobs 1 --password-file "$pwfile" "$large/ours.bin" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar encrypt of the large file failed"; }
  t1=$(now)
  container=$large/ours.bi-
  [ -f "$container" ] && [ ! -e "$large/ours.bin" ] || die "kolvar encrypt left no container"
  ours_big=$(stat -c %s "$container")
  "$kolvar" decrypt --jobs 1 --password-file "$pwfile" "$container" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar decrypt of the large file failed"; }
  t2=$(now)
  cmp -s "$big" "$large/ours.bin" || die "the large file decrypted by kolvar differs"
  ke=$(secs "$t0" "$t1"); kd=$(secs "$t1" "$t2")
  # The same file with every processor: its segments compressed side by
  # side, its chunks decrypted ahead of the expander.
  t0=$(now)
  "$kolvar" encrypt --jobs "$nproc_jobs" --password-file "$pwfile" "$large/ours.bin" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar encrypt --jobs $nproc_jobs of the large file failed"; }
  t1=$(now)
  "$kolvar" decrypt --jobs "$nproc_jobs" --password-file "$pwfile" "$container" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar decrypt --jobs $nproc_jobs of the large file failed"; }
  t2=$(now)
  cmp -s "$big" "$large/ours.bin" || die "the large file decrypted by kolvar --jobs $nproc_jobs differs"
  rm -f "$large/ours.bin"
  kpe=$(secs "$t0" "$t1"); kpd=$(secs "$t1" "$t2")

  t0=$(now)
  gpg "${gpg_opts[@]}" "${gpg_enc_opts[@]}" -o "$large/gpg.gpg" "$big" 2>>"$work/gpg.log" \
    || die "gpg failed to encrypt the large file"
  t1=$(now)
  gpg "${gpg_opts[@]}" --decrypt -o "$large/gpg.out" "$large/gpg.gpg" 2>>"$work/gpg.log" \
    || die "gpg failed to decrypt the large file"
  t2=$(now)
  cmp -s "$big" "$large/gpg.out" || die "the large file decrypted by gpg differs"
  gpg_big=$(stat -c %s "$large/gpg.gpg")
  rm -f "$large/gpg.gpg" "$large/gpg.out"
  ge=$(secs "$t0" "$t1"); gd=$(secs "$t1" "$t2")

  t0=$(now)
  age_run 2 --passphrase -o "$large/age.age" "$big" || die "age failed to encrypt: $(tail -n 3 "$work/age.log")"
  t1=$(now)
  age_run 1 --decrypt -o "$large/age.out" "$large/age.age" || die "age failed to decrypt: $(tail -n 3 "$work/age.log")"
  t2=$(now)
  cmp -s "$big" "$large/age.out" || die "the large file decrypted by age differs"
  age_big=$(stat -c %s "$large/age.age")
  rm -f "$large/age.age" "$large/age.out"
  ae=$(secs "$t0" "$t1"); ad=$(secs "$t1" "$t2")

  echo "kolvar $size_label: encrypt $ke s ($(big_mbps "$ke") MB/s), decrypt $kd s ($(big_mbps "$kd") MB/s), $ours_big bytes"
  echo "kolvar --jobs $nproc_jobs $size_label: encrypt $kpe s ($(big_mbps "$kpe") MB/s), decrypt $kpd s ($(big_mbps "$kpd") MB/s)"
  echo "gpg $size_label: encrypt $ge s ($(big_mbps "$ge") MB/s), decrypt $gd s ($(big_mbps "$gd") MB/s), $gpg_big bytes"
  echo "age -p $size_label: encrypt $ae s ($(big_mbps "$ae") MB/s), decrypt $ad s ($(big_mbps "$ad") MB/s), $age_big bytes (no compression)"
  pairs_le+=("$(ratio "$ge" "$ke")"); pairs_ld+=("$(ratio "$gd" "$kd")")
  pairs_ae+=("$(ratio "$ae" "$ke")"); pairs_ad+=("$(ratio "$ad" "$kd")")
  pairs_pe+=("$(ratio "$ge" "$kpe")"); pairs_pd+=("$(ratio "$gd" "$kpd")")
done
echo "-- results, one $size_label file ($large_runs pair(s); peer time / kolvar time)"
paired "encrypt $size_label-file/gpg" "${pairs_le[@]}"
paired "decrypt $size_label-file/gpg" "${pairs_ld[@]}"
paired "encrypt $size_label-file/age-p" "${pairs_ae[@]}"
paired "decrypt $size_label-file/age-p" "${pairs_ad[@]}"
paired "encrypt $size_label-file --jobs $nproc_jobs/gpg (parallel vs serial)" "${pairs_pe[@]}"
paired "decrypt $size_label-file --jobs $nproc_jobs/gpg (parallel vs serial)" "${pairs_pd[@]}"
