// heldout_corpus.h -- files of this machine that no tuning of the coder ever saw: the corpus the benchmarks report on.
#ifndef KOLV_BENCH_HELDOUT_CORPUS_H
#define KOLV_BENCH_HELDOUT_CORPUS_H

#include <cstdint>
#include <string>
#include <vector>

// One kind of content: a word list, a tar of C headers, a database file,
// executables, already-compressed files, a tar of a language's standard
// library, unpacked manual pages, a tar of locale definitions, a tar of
// Windows DLLs, a mailbox of plain-text mail, a downloaded package. A part
// the machine has no files for is left out.
struct HeldOutPart {
  std::string name;  // short, for benchmark names: "words", "headers-tar", ...
  std::vector<uint8_t> bytes;
};

// The parts, built once on the first call (each said on standard output
// with its files and size, under "held-out corpus:"). No file of the
// tuning corpus is taken, so what the coder was tuned on never decides a
// figure reported here.
const std::vector<HeldOutPart> &HeldOutCorpus();

// All parts end to end, as one file of mixed content.
const std::vector<uint8_t> &HeldOutCorpusJoined();

#endif
