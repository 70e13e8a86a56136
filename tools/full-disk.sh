# full-disk.sh -- sourced by test.sh: a small file system that fills up, for the full-disk tests
# Functions: kolv_mount_full_disk (as root: a 64 KiB tmpfs, named to both
# builds' tests in KOLV_FULL_DISK_DIR), kolv_unmount_full_disk, and
# kolv_with_full_disk CMD... (runs CMD; without the mount, inside a user and
# mount namespace of its own that has one, where the system allows that).
# Without any of these the full-disk tests skip and say why.
kolv_full_disk_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/fulldisk"
kolv_full_disk_mounted=""

kolv_mount_full_disk() {
  if [ "$(id -u)" != 0 ]; then return 0; fi
  mkdir -p "$kolv_full_disk_dir"
  # A run that was killed leaves its mount behind.
  if mountpoint -q "$kolv_full_disk_dir"; then umount "$kolv_full_disk_dir" || true; fi
  if mount -t tmpfs -o size=64k,mode=1777 kolv-full-disk "$kolv_full_disk_dir"; then
    kolv_full_disk_mounted=1
    export KOLV_FULL_DISK_DIR="$kolv_full_disk_dir"
    echo "-- full disk: 64 KiB tmpfs at $kolv_full_disk_dir"
  fi
}

# A read-only, immutable file (as root) for the Wine tests: root under Wine
# writes read-only files, and a Windows program cannot mark one immutable.
kolv_locked_file="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/locked/locked.txt"
kolv_make_locked_file() {
  if [ "$(id -u)" != 0 ]; then return 0; fi
  mkdir -p "$(dirname "$kolv_locked_file")"
  chattr -i "$kolv_locked_file" 2>/dev/null || true
  printf 'locked fixture\n' > "$kolv_locked_file"
  chmod 444 "$kolv_locked_file"
  if chattr +i "$kolv_locked_file" 2>/dev/null; then
    export KOLV_LOCKED_FILE="$kolv_locked_file"
  fi
}

# Lifts the flag again, or nothing could remove build/ afterwards.
kolv_remove_locked_file() {
  if [ -n "${KOLV_LOCKED_FILE:-}" ]; then
    chattr -i "$kolv_locked_file" 2>/dev/null || true
    rm -f "$kolv_locked_file"
    unset KOLV_LOCKED_FILE
  fi
}

kolv_unmount_full_disk() {
  if [ -n "$kolv_full_disk_mounted" ]; then
    umount "$kolv_full_disk_dir" || true
    kolv_full_disk_mounted=""
    unset KOLV_FULL_DISK_DIR
  fi
}

# For native tests only: Wine opens files in the wineserver, which runs
# outside a namespace made here and would write past the mount onto the real
# disk. Inside, a second user namespace maps back to the caller's own ids, so
# the tests keep the caller's permissions instead of the namespace's root.
kolv_with_full_disk() {
  if [ -n "${KOLV_FULL_DISK_DIR:-}" ]; then
    "$@"
    return
  fi
  mkdir -p "$kolv_full_disk_dir"
  if ! unshare --map-root-user --mount \
      mount -t tmpfs -o size=64k kolv-full-disk "$kolv_full_disk_dir" 2>/dev/null; then
    echo "-- no full disk (neither root nor a user namespace): those tests skip"
    "$@"
    return
  fi
  echo "-- full disk: 64 KiB tmpfs at $kolv_full_disk_dir, in a namespace of the native tests"
  unshare --map-root-user --mount sh -c '
    dir=$1 uid=$2 gid=$3
    shift 3
    mount -t tmpfs -o size=64k kolv-full-disk "$dir" || exit 1
    KOLV_FULL_DISK_DIR=$dir exec unshare --map-user="$uid" --map-group="$gid" -- "$@"
  ' sh "$kolv_full_disk_dir" "$(id -u)" "$(id -g)" "$@"
}
