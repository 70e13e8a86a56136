#!/usr/bin/env bash
# bench.sh [FILTER] -- builds kolv_bench natively and runs it (optionally only benchmarks matching FILTER).
set -euo pipefail
cd "$(dirname "$0")"

# Only an incomplete machine pays for a package index refresh.
source tools/packages.sh
# wamerican: the word list of the held-out corpus.
kolv_ensure_packages cmake ninja-build g++ pkg-config libbenchmark-dev \
  libgcrypt20-dev libbotan-2-dev libssl-dev zlib1g-dev wamerican

cmake -G Ninja -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKOLV_BENCH=ON
cmake --build build/bench --target kolv_bench

# 0.2 s per benchmark keeps the whole run short while each one still covers
# thousands of 32 KiB chunks (the coder's and the container's benchmarks set
# their own longer times). Five rounds, ours and the peers alternating; each
# ratio is the median of the five pairs. KOLV_BENCH_PAIRS=N for more.
args=(--benchmark_min_time=0.2 "--pairs=${KOLV_BENCH_PAIRS:-5}")
if (($#)) && [[ -n $1 ]]; then
  args+=("--benchmark_filter=$1")
fi
exec build/bench/bench/kolv_bench "${args[@]}"
