# packages.sh -- sourced: installs the Debian packages that are missing, and only those
# Usage: kolv_ensure_packages pkg...   (calls apt only when something is missing)
kolv_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "-- installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
}

# Everything the builds, the tests and the demo need.
KOLV_PACKAGES=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine64 fonts-wine fonts-liberation xvfb xauth imagemagick xdotool x11-utils openbox
  clang libclang-rt-14-dev clang-format
  zlib1g-dev libssl-dev libgcrypt20-dev libbotan-2-dev
  libcli11-dev
  age man-db groff-base lintian python3
)
