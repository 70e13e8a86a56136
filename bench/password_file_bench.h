// password_file_bench.h -- the password database's load, timed at two sizes to show that it takes linear time.
#ifndef KOLV_BENCH_PASSWORD_FILE_BENCH_H
#define KOLV_BENCH_PASSWORD_FILE_BENCH_H

// Adds (see paired_runs.h) password-load/1000 and password-load/20000, and
// the ratio of their records per second: near 1 when a load's time grows
// in proportion to the records, near 1/20 when it grows with their square.
void RegisterPasswordFileBenchmarks();

// Removes the files the benchmarks made.
void RemovePasswordFileBenchFiles();

#endif
