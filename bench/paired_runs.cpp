// paired_runs.cpp -- benchmarks run in rounds with ours and the peers alternating, and each ratio the median of its pairs.
#include "paired_runs.h"

#include <regex.h>

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace {

struct Entry {
  std::string group, name;
  BenchBody body;
  BenchOptions options;
  bool everyRound;
};
std::vector<Entry> gEntries;

struct Ratio {
  std::string label, ours, peer, counter;
  int digits;
};
std::vector<Ratio> gRatios;

}  // namespace

void AddBenchmark(const std::string &group, const std::string &name, BenchBody body,
                  BenchOptions options, bool everyRound) {
  gEntries.push_back({group, name, std::move(body), std::move(options), everyRound});
}

void AddRatio(const std::string &label, const std::string &ours, const std::string &peer,
              const char *counter, int digits) {
  gRatios.push_back({label, ours, peer, counter, digits});
}

void RegisterPairedRounds(int rounds, const std::string &filter) {
  regex_t pattern;
  const bool filtered =
      !filter.empty() && regcomp(&pattern, filter.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  std::vector<std::string> groups;
  for (const Entry &e : gEntries)
    if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
  for (const std::string &group : groups)
    for (int round = 0; round < rounds; ++round)
      for (const Entry &e : gEntries) {
        if (e.group != group || (round > 0 && !e.everyRound)) continue;
        if (filtered && regexec(&pattern, e.name.c_str(), 0, nullptr, 0) != 0) continue;
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(e.name.c_str(), e.body);
        if (e.options) e.options(b);
      }
  if (filtered) regfree(&pattern);
}

void PairedReporter::ReportRuns(const std::vector<Run> &runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run &run : runs) {
    if (run.run_type != Run::RT_Iteration) continue;
    for (const auto &counter : run.counters) {
      // A skipped run has no rate (and the size benchmarks no size); it
      // still takes its place, so that later runs pair with their own.
      double value = counter.second.value > 0 ? counter.second.value : 0;
      // By the name as registered: the full name also carries suffixes such
      // as min_time and real_time, which the ratios do not spell.
      figures_[run.run_name.function_name][counter.first].push_back(value);
    }
  }
}

void PairedReporter::PrintRatios(std::ostream &out) const {
  out << std::fixed;
  for (const Ratio &r : gRatios) {
    auto ours = figures_.find(r.ours), peer = figures_.find(r.peer);
    if (ours == figures_.end() || peer == figures_.end()) continue;
    auto oursRuns = ours->second.find(r.counter), peerRuns = peer->second.find(r.counter);
    if (oursRuns == ours->second.end() || peerRuns == peer->second.end()) continue;
    // A size is measured once; it pairs with every run of the other side.
    const std::vector<double> &a = oursRuns->second, &b = peerRuns->second;
    const size_t pairs = a.size() == 1 || b.size() == 1 ? std::max(a.size(), b.size())
                                                        : std::min(a.size(), b.size());
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs; ++i) {
      double x = a[a.size() == 1 ? 0 : i], y = b[b.size() == 1 ? 0 : i];
      if (x > 0 && y > 0) ratios.push_back(x / y);
    }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    out << "ratio: " << r.label << " " << std::setprecision(r.digits) << median << "  (" << n
        << (n == 1 ? " pair" : " pairs") << ", " << ratios.front() << ".." << ratios.back()
        << ")\n";
  }
  out.flush();
}
