// velmora-bench: the engine behind a small command line, for benchmarks and
// the crash tests. See bench_options.hpp for its arguments.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_driver.hpp"
#include "bench/bench_options.hpp"
#include "bench/history_seed.hpp"

int main(int argc, char** argv) {
  // Stdout carries the JSON report alone; the engine's console log goes to
  // stderr with everything else.
  const int report_fd = ::dup(STDOUT_FILENO);
  std::FILE* report = report_fd >= 0 ? ::fdopen(report_fd, "w") : nullptr;
  if (report == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("velmora-bench: cannot set up the report stream");
    return 2;
  }

  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = velmora::bench::parse_bench_options(args);
  if (!parsed.options) {
    std::fprintf(stderr, "velmora-bench: %s\n%s\n", parsed.error.c_str(),
                 velmora::bench::bench_usage);
    return 2;
  }
  const int code =
      parsed.options->seed_history
          ? velmora::bench::seed_history(parsed.options->data_dir, parsed.options->dest,
                                         *parsed.options->seed_history, report)
          : velmora::bench::run_bench(*parsed.options, report);
  std::fclose(report);
  return code;
}
