#pragma once

// Runs the engine for one command line of velmora-bench: starts it on the
// data directory, adds (or resumes) downloads, waits for each to end on the
// event channel and reports every outcome as one JSON line.

#include <cstdio>

#include "bench/bench_options.hpp"

namespace velmora::bench {

// The process exit code: 0 only when every download waited for completed.
int run_bench(const BenchOptions& options, std::FILE* report);

}  // namespace velmora::bench
