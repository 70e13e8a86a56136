#!/usr/bin/env bash
# run.sh [RUNS] -- times `kolvar encrypt/decrypt --recurse` on a 64 MiB tree
# of mixed files taken from this machine, side by side with gpg (symmetric,
# zlib) file by file on a copy of the same tree, and prints the throughput
# ratios and kolvar's peak resident size.
#
# RUNS (default 1) repeats each side, the two sides alternating (kolvar,
# gpg, kolvar, gpg...); each ratio is the median of the runs' own ratios, so
# that a neighbour's load hits both sides of a pair alike.
# gpg runs with its own defaults, whose iterated passphrase hashing (S2K)
# costs the same for every file whatever its size; the run also times gpg
# on a 1-byte file to show that cost. KOLV_GPG_S2K_MODE=1 passes
# --s2k-mode 1 (salted, not iterated) to gpg's encryption, and so to its
# decryption, to see the comparison without it: gpg 2.2 takes the count of
# symmetric encryption from its agent and ignores --s2k-count.
# Throughput is tree bytes / wall seconds, so a ratio is gpg time / kolvar
# time. MB/s means 10^6 bytes per second. Nothing is downloaded: the tree is
# copied from /usr (sorted lists, so the same machine gives the same tree).
# kolvar runs with --jobs 1 beside gpg, which takes one file at a time.
#
# Then the same tree with --jobs 1, 2 and the number of processors, paired
# run by run: the scaling of kolvar's parallel runs; where the machine has
# more than two processors, --jobs 1 and 2 once more kept to two of them.
#
# Then two files of 1 GiB, a mixed one (the files of /usr end to end, no
# zeros) and a random one, each against `gpg -c` and `age -p` (Debian's
# package age, installed where missing; age takes its passphrase from a
# terminal only, so it gets one through script(1)), kolvar with its default
# jobs and with --jobs 1, in pairs, every figure the median of the pairs
# with their range, and the machine's processor count and load beside
# them. Both peers' times include their passphrase hashing (age: scrypt,
# gpg: iterated S2K), a fixed cost per file that kolvar does not have (its
# key is the password's first 16 bytes); each pair also times that cost on
# a 1-byte file, and the lines "without passphrase hashing" take it off
# the peer's time (age has no option to lower it; gpg's --s2k-mode 1 is
# what gpg allows).
# KOLV_LARGE_RUNS=N (default 5) pairs for it, 0 leaves it out: one pair
# takes about two minutes (gpg's zlib is most of it) and 5 GiB of the
# temporary folder's disk.
# KOLV_LARGE_MIB=N makes the files N MiB instead (to try the script out).
# KOLV_KOLVAR=PATH times that kolvar binary instead of building and using
# build/native/kolvar (a build folder of one's own, or another revision's).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# A relative KOLV_KOLVAR names a file from where the script was started.
kolvar_given=${KOLV_KOLVAR:+$(realpath -m "$KOLV_KOLVAR")}
cd "$root"

runs=${1:-1}
large_runs=${KOLV_LARGE_RUNS:-5}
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
if [ -n "${KOLV_GPG_S2K_MODE:-}" ]; then
  gpg_enc_opts+=(--s2k-mode "$KOLV_GPG_S2K_MODE")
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
command -v age >/dev/null \
  || die "age is needed for the 1 GiB comparison: install Debian's package age (tools/packages.sh lists it)"
large=$work/large
mkdir "$large"
mixed=$large/mixed.bin
random=$large/random.bin
echo "-- building two $large_mib MiB files: the files of /usr end to end, and random bytes"
(
  set +o pipefail
  ls_sorted /usr/lib /usr/share /usr/bin | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c $((large_mib * MiB))
) >"$mixed"
head -c $((large_mib * MiB)) /dev/urandom >"$random"
for f in "$mixed" "$random"; do
  big_bytes=$(stat -c %s "$f")
  ((big_bytes == large_mib * MiB)) || die "this machine gave only $big_bytes bytes for $(basename "$f")"
done
if ((large_mib == 1024)); then size_label=1GiB; else size_label=${large_mib}MiB; fi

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
load() { cut -d ' ' -f 1-3 /proc/loadavg; }
# times_line LABEL SECONDS...: the median of the runs' times and their range.
times_line() {
  local label=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v label="$label" '
    { r[NR] = $1 }
    END {
      m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      printf "%s: %.3f s  (%d run%s, %.3f..%.3f)\n", label, m, NR, NR == 1 ? "" : "s", r[1], r[NR]
    }'
}
# minus A B: A - B, for a time without its fixed cost.
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

# time_kolvar_file FILE JOBS: encrypts a copy of FILE and decrypts it (JOBS
# empty: kolvar's default); sets t_enc, t_dec and k_size.
time_kolvar_file() {
  local f=$1 jobs=$2 t0 t1 t2 jobs_arg=()
  [[ -n $jobs ]] && jobs_arg=(--jobs "$jobs")
  cp "$f" "$large/ours.bin"
  t0=$(now)
  "$kolvar" encrypt "${jobs_arg[@]}" --password-file "$pwfile" "$large/ours.bin" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar encrypt ${jobs_arg[*]} of $(basename "$f") failed"; }
  t1=$(now)
  [ -f "$large/ours.bi-" ] && [ ! -e "$large/ours.bin" ] || die "kolvar encrypt left no container"
  k_size=$(stat -c %s "$large/ours.bi-")
  "$kolvar" decrypt "${jobs_arg[@]}" --password-file "$pwfile" "$large/ours.bi-" >"$work/kolvar.log" 2>&1 \
    || { tail -n 20 "$work/kolvar.log" >&2; die "kolvar decrypt ${jobs_arg[*]} of $(basename "$f") failed"; }
  t2=$(now)
  cmp -s "$f" "$large/ours.bin" || die "$(basename "$f") decrypted by kolvar ${jobs_arg[*]} differs"
  rm -f "$large/ours.bin"
  t_enc=$(secs "$t0" "$t1"); t_dec=$(secs "$t1" "$t2")
}

time_gpg_file() {
  local f=$1 t0 t1 t2
  t0=$(now)
  gpg "${gpg_opts[@]}" "${gpg_enc_opts[@]}" -o "$large/gpg.gpg" "$f" 2>>"$work/gpg.log" \
    || die "gpg failed to encrypt $(basename "$f")"
  t1=$(now)
  gpg "${gpg_opts[@]}" --decrypt -o "$large/gpg.out" "$large/gpg.gpg" 2>>"$work/gpg.log" \
    || die "gpg failed to decrypt $(basename "$f")"
  t2=$(now)
  cmp -s "$f" "$large/gpg.out" || die "$(basename "$f") decrypted by gpg differs"
  g_size=$(stat -c %s "$large/gpg.gpg")
  rm -f "$large/gpg.gpg" "$large/gpg.out"
  t_enc=$(secs "$t0" "$t1"); t_dec=$(secs "$t1" "$t2")
}

time_age_file() {
  local f=$1 t0 t1 t2
  t0=$(now)
  age_run 2 --passphrase -o "$large/age.age" "$f" || die "age failed to encrypt: $(tail -n 3 "$work/age.log")"
  t1=$(now)
  age_run 1 --decrypt -o "$large/age.out" "$large/age.age" || die "age failed to decrypt: $(tail -n 3 "$work/age.log")"
  t2=$(now)
  cmp -s "$f" "$large/age.out" || die "$(basename "$f") decrypted by age differs"
  a_size=$(stat -c %s "$large/age.age")
  rm -f "$large/age.age" "$large/age.out"
  t_enc=$(secs "$t0" "$t1"); t_dec=$(secs "$t1" "$t2")
}

# The peers' passphrase hashing, timed on a 1-byte file: age's whole cost
# there is its scrypt; gpg's S2K is its default time less its time with
# --s2k-mode 1 (salted, not iterated). Sets h_age_e/d and h_gpg_e/d.
time_hashing() {
  local one=$large/one t0 t1 t2 plain_e plain_d
  printf 'x' >"$one"
  time_age_file "$one"; h_age_e=$t_enc; h_age_d=$t_dec
  time_gpg_file "$one"; h_gpg_e=$t_enc; h_gpg_d=$t_dec
  t0=$(now)
  gpg "${gpg_opts[@]}" --symmetric --s2k-mode 1 -o "$large/one.gpg" "$one" 2>>"$work/gpg.log" \
    || die "gpg --s2k-mode 1 failed"
  t1=$(now)
  gpg "${gpg_opts[@]}" --decrypt -o "$large/one.out" "$large/one.gpg" 2>>"$work/gpg.log" \
    || die "gpg --s2k-mode 1 failed to decrypt"
  t2=$(now)
  plain_e=$(secs "$t0" "$t1"); plain_d=$(secs "$t1" "$t2")
  h_gpg_e=$(minus "$h_gpg_e" "$plain_e"); h_gpg_d=$(minus "$h_gpg_d" "$plain_d")
  rm -f "$one" "$large/one.gpg" "$large/one.out"
}

echo "-- $size_label files: $nproc_jobs processors; load average (1, 5, 15 min) at the start: $(load)"
echo "   age -p and gpg -c include their passphrase hashing (age: scrypt; gpg: iterated S2K, count"
echo "   from its agent); kolvar has none. Lines \"without passphrase hashing\" take the cost timed on"
echo "   a 1-byte file in the same pair off the peer's time. kolvar's default jobs use every"
echo "   processor; age and gpg use one: those lines are labelled parallel vs serial."
declare -A tlist=() ratios=()
# add KEY VALUE: appends VALUE to the list under KEY.
add() { tlist[$1]+=" $2"; }
addr() { ratios[$1]+=" $2"; }
for ((run = 1; run <= large_runs; run++)); do
  for kind in mixed random; do
    f=$large/$kind.bin
    echo "-- $kind $size_label, pair $run of $large_runs (load $(load))"
    sides=(kolvar kolvar1 gpg age hashing)
    ((run % 2 == 0)) && sides=(hashing age gpg kolvar1 kolvar)
    for side in "${sides[@]}"; do
      case $side in
        kolvar) time_kolvar_file "$f" ""; ke=$t_enc; kd=$t_dec; ks=$k_size ;;
        kolvar1) time_kolvar_file "$f" 1; k1e=$t_enc; k1d=$t_dec ;;
        gpg) time_gpg_file "$f"; ge=$t_enc; gd=$t_dec; gs=$g_size ;;
        age) time_age_file "$f"; ae=$t_enc; ad=$t_dec; as=$a_size ;;
        hashing) time_hashing ;;
      esac
    done
    echo "kolvar (default jobs): encrypt $ke s, decrypt $kd s, $ks bytes"
    echo "kolvar --jobs 1: encrypt $k1e s, decrypt $k1d s"
    echo "gpg -c: encrypt $ge s, decrypt $gd s, $gs bytes (S2K on a 1-byte file: $h_gpg_e s, $h_gpg_d s)"
    echo "age -p: encrypt $ae s, decrypt $ad s, $as bytes, no compression (scrypt on a 1-byte file: $h_age_e s, $h_age_d s)"
    for v in ke kd k1e k1d ge gd ae ad; do add "$kind $v" "${!v}"; done
    addr "$kind encrypt age-p/kolvar" "$(ratio "$ae" "$ke")"
    addr "$kind decrypt age-p/kolvar" "$(ratio "$ad" "$kd")"
    addr "$kind encrypt age-p/kolvar-jobs-1" "$(ratio "$ae" "$k1e")"
    addr "$kind decrypt age-p/kolvar-jobs-1" "$(ratio "$ad" "$k1d")"
    addr "$kind encrypt gpg/kolvar" "$(ratio "$ge" "$ke")"
    addr "$kind decrypt gpg/kolvar" "$(ratio "$gd" "$kd")"
    addr "$kind encrypt gpg/kolvar-jobs-1" "$(ratio "$ge" "$k1e")"
    addr "$kind decrypt gpg/kolvar-jobs-1" "$(ratio "$gd" "$k1d")"
    addr "$kind encrypt age-p-without-hashing/kolvar" "$(ratio "$(minus "$ae" "$h_age_e")" "$ke")"
    addr "$kind decrypt age-p-without-hashing/kolvar" "$(ratio "$(minus "$ad" "$h_age_d")" "$kd")"
    addr "$kind encrypt gpg-without-hashing/kolvar" "$(ratio "$(minus "$ge" "$h_gpg_e")" "$ke")"
    addr "$kind decrypt gpg-without-hashing/kolvar" "$(ratio "$(minus "$gd" "$h_gpg_d")" "$kd")"
  done
done
echo "-- results, two $size_label files ($large_runs pair(s) each; $nproc_jobs processors;"
echo "   load average at the end: $(load); peer time / kolvar time, the median of the pairs)"
for kind in mixed random; do
  # shellcheck disable=SC2086
  {
    times_line "$kind kolvar encrypt (default jobs)" ${tlist[$kind ke]}
    times_line "$kind kolvar decrypt (default jobs)" ${tlist[$kind kd]}
    times_line "$kind kolvar encrypt --jobs 1" ${tlist[$kind k1e]}
    times_line "$kind kolvar decrypt --jobs 1" ${tlist[$kind k1d]}
    times_line "$kind gpg -c encrypt (with S2K)" ${tlist[$kind ge]}
    times_line "$kind gpg decrypt (with S2K)" ${tlist[$kind gd]}
    times_line "$kind age -p encrypt (with scrypt)" ${tlist[$kind ae]}
    times_line "$kind age decrypt (with scrypt)" ${tlist[$kind ad]}
  }
  for what in encrypt decrypt; do
    # shellcheck disable=SC2086
    {
      paired "$what $size_label-$kind/age-p (kolvar parallel vs serial)" ${ratios[$kind $what age-p/kolvar]}
      paired "$what $size_label-$kind/age-p --jobs 1" ${ratios[$kind $what age-p/kolvar-jobs-1]}
      paired "$what $size_label-$kind/gpg (kolvar parallel vs serial)" ${ratios[$kind $what gpg/kolvar]}
      paired "$what $size_label-$kind/gpg --jobs 1" ${ratios[$kind $what gpg/kolvar-jobs-1]}
      paired "$what $size_label-$kind/age-p without passphrase hashing (kolvar parallel vs serial)" \
        ${ratios[$kind $what age-p-without-hashing/kolvar]}
      paired "$what $size_label-$kind/gpg without passphrase hashing (kolvar parallel vs serial)" \
        ${ratios[$kind $what gpg-without-hashing/kolvar]}
    }
  done
done
echo "(aim: encrypt age-p ratios at least 1.5 with the default jobs)"
