// paired_runs.h -- benchmarks run in rounds with ours and the peers alternating, and each ratio the median of its pairs.
#ifndef KOLV_BENCH_PAIRED_RUNS_H
#define KOLV_BENCH_PAIRED_RUNS_H

#include <benchmark/benchmark.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

using BenchBody = std::function<void(benchmark::State &)>;
// Unit, MinTime, UseRealTime and the like, set on each registration.
using BenchOptions = std::function<void(benchmark::internal::Benchmark *)>;

// Adds a benchmark to a group. Everything that a ratio compares belongs in
// one group: a group runs as rounds of all its members in the order added,
// so that ours and its peers alternate (A B A B) and each pair is measured
// moments apart. everyRound false: one run in the first round only, for a
// benchmark whose figure is a size that cannot vary.
void AddBenchmark(const std::string &group, const std::string &name, BenchBody body,
                  BenchOptions options = nullptr, bool everyRound = true);

// Prints `ratio: <label> <ours/peer>` for a counter of two benchmarks
// (bytes_per_second, or compressed_bytes for sizes, ...), when both ran.
void AddRatio(const std::string &label, const std::string &ours, const std::string &peer,
              const char *counter = "bytes_per_second", int digits = 2);

// Registers with Google Benchmark, group by group, `rounds` rounds of the
// members whose names match filter (an extended regular expression; empty
// = all). Each registration is one run: Google Benchmark's own repetitions
// would run one side's repetitions all before the other's.
void RegisterPairedRounds(int rounds, const std::string &filter);

// The console table as usual; each run's counters kept by name in the
// order they came, so that run i of ours pairs with run i of the peer.
class PairedReporter : public benchmark::ConsoleReporter {
 public:
  explicit PairedReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run> &runs) override;
  // One line per ratio added: the median of the pairs' ratios, then how
  // many pairs and their lowest and highest ratio, which show the noise.
  void PrintRatios(std::ostream &out) const;

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> figures_;
};

#endif
