// optimal_parse.h -- the smallest stream any compressor can write for an input: the yardstick for our compressor's size.
#ifndef KOLV_BENCH_OPTIMAL_PARSE_H
#define KOLV_BENCH_OPTIMAL_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The size in bytes of the smallest stream (header, items, end code, fill
// bits) that covers `size` bytes with literals of `literalMode` and
// repetitions within a dictionary of code k (4, 5 or 6). Every word of the
// format has a fixed length, so the cheapest cover is found exactly by
// dynamic programming over the whole input, with every match the
// dictionary allows. Takes seconds for a few megabytes; not for timed loops.
//
// When `stream` is given, the stream of that parse is written there too, so
// that the figure can be checked by expanding it.
size_t OptimalStreamBytes(const uint8_t *data, size_t size, int literalMode, int k,
                          std::vector<uint8_t> *stream = nullptr);

#endif
