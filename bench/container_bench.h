// container_bench.h -- the container benchmarks that kolv_bench registers beside its cipher benchmarks.
#ifndef KOLV_BENCH_CONTAINER_BENCH_H
#define KOLV_BENCH_CONTAINER_BENCH_H

// Adds (see paired_runs.h) container-write/{ours,gcrypt}, container-read/{ours,gcrypt} and
// container-memory. Call after libgcrypt has been initialised; the peers are
// skipped when it has not.
void RegisterContainerBenchmarks();

// Removes the files the benchmarks made.
void RemoveContainerBenchFiles();

#endif
