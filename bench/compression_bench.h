// compression_bench.h -- the stream coder's benchmarks that kolv_bench registers beside its cipher benchmarks.
#ifndef KOLV_BENCH_COMPRESSION_BENCH_H
#define KOLV_BENCH_COMPRESSION_BENCH_H

// Registers, for a text and a binary corpus gathered from the machine's own
// files (corpus "text" or "binary"; mode "ascii" for text only, "binary"):
// stream-compress/<corpus>/{ours-<mode>,zlib-1,zlib-6,zlib-9},
// stream-expand/<corpus>/{ours-<mode>,inflate} and
// stream-optimal/<corpus>/<mode>, the smallest stream the format allows.
// Sizes are in each run's counter compressed_bytes.
void RegisterCompressionBenchmarks();

#endif
