// compression_bench.h -- the stream coder's benchmarks that kolv_bench registers beside its cipher benchmarks.
#ifndef KOLV_BENCH_COMPRESSION_BENCH_H
#define KOLV_BENCH_COMPRESSION_BENCH_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Adds (see paired_runs.h), for the tuning corpus, a text and a binary
// corpus gathered from the machine's own files (corpus "text" or
// "binary"; mode "ascii" for text only, "binary"):
// stream-compress/<corpus>/{ours-<mode>,zlib-1,zlib-6,zlib-9},
// stream-expand/<corpus>/{ours-<mode>,inflate} and
// stream-optimal/<corpus>/<mode>, the smallest stream the format allows;
// and for each part of the held-out corpus (heldout_corpus.h):
// stream-compress/heldout-<part>/{ours-chosen,zlib-6,zlib-default},
// stream-expand/heldout-<part>/{ours-chosen,ours-binary,ours-ascii,inflate,
// inflate-default} (zlib-default and inflate-default: zlib's own window of
// 32 KiB, labelled "zlib default (larger window)"),
// stream-mode/heldout-<part>/smallest-of-six and
// stream-optimal/heldout-<part>/chosen, the optimal parse in the chosen mode;
// stream-compress/heldout-8KiB-pieces/{ours-chosen,ours-binary,zlib-6}, small inputs
// compressed one by one; and stream-{compress,expand}/random/{ours-binary,
// zlib-6 or inflate}, 8 MiB of random bytes; with their ratios.
// Sizes are in each run's counter compressed_bytes.
void RegisterCompressionBenchmarks();

// The files of the tuning corpus ("text" and "binary" above), gathered on
// the first call: the corpus the coder was tuned on.
const std::vector<std::string> &TuningCorpusFiles();

// File helpers the corpora share. Regular files and real folders only,
// symbolic links not; names sorted bytewise, without "." and "..".
bool IsRegularFile(const std::string &path, off_t *size);
bool IsRealDirectory(const std::string &path);
std::vector<std::string> SortedNames(const std::string &folder);
bool EndsWith(const std::string &s, const char *tail);
bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes);
bool IsElf(const std::vector<uint8_t> &bytes);

#endif
