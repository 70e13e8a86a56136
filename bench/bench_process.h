// bench_process.h -- what the benchmarks that run a helper program share: its path and its peak memory.
#ifndef KOLV_BENCH_BENCH_PROCESS_H
#define KOLV_BENCH_BENCH_PROCESS_H

#include <string>
#include <vector>

// The high-water mark of this process's own memory map in KiB, -1 when it
// cannot be read. Not getrusage's ru_maxrss: Linux carries the pre-exec
// map's peak into it, so a child started by a large parent would report the
// parent's size.
long OwnPeakResidentKiB();

// The path of the program `name` in the folder of the running one; "" when
// that folder cannot be found.
std::string ProgramBeside(const char *name);

// Runs program with arguments and returns what it printed on stdout; ""
// when it could not be started or did not end with status 0.
std::string RunProgramOutput(const std::string &program, const std::vector<std::string> &arguments);

// The number after the last "resident " in a helper program's output (its
// peak in KiB), -1 without one.
long ResidentKiBIn(const std::string &output);

#endif
