// Benchmark, not a check: a thousand small downloads added one after the
// other, each finishing at once, in the real window, and what the page costs
// meanwhile. It records the longest
// time the page took to answer a script while the burst went on and after
// it, and the web process's peak memory. Figures only (no pass mark); not
// registered with CTest. Run it under the display wrapper:
//
//   tests/display/with-display build/tests/velmora_display_tests
//       --gtest_filter=BenchPageBurst.*
//
// VELMORA_BENCH_PROGRAM runs another build of the program (to compare).

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int downloads = 1000;

// The value of a "Key: N kB" line of /proc/<pid>/status, in kB.
long status_kb(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

std::string command_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The web processes WebKit started for the program (its descendants).
std::vector<int> web_processes(int root) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    for (int ancestor = pid; ancestor > 1;) {
      ancestor = static_cast<int>(status_kb(ancestor, "PPid"));
      if (ancestor == root) {
        if (command_of(pid).find("WebKitWebProces") != std::string::npos) found.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

long toasts_on_page(AppProcess& app) {
  const auto count = page_value(app, "document.querySelectorAll('[data-sonner-toast]').length");
  return count.is_number() ? count.get<long>() : 0;
}

long long answer_ms(AppProcess& app) {
  const auto start = Clock::now();
  app.eval("return 1;");
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(BenchPageBurst, AThousandDownloadsFinishingTogether) {
  TestServer server;
  for (int i = 0; i < downloads; ++i) {
    server.serve("/small/" + std::to_string(i) + ".bin",
                 {.body = Body::generated(4'000, static_cast<std::uint32_t>(i))});
  }
  TempHome home;
  give_download_folder(home);
  AppProcess::Options options;
  if (const char* other = std::getenv("VELMORA_BENCH_PROGRAM")) options.executable = other;
  AppProcess app(home, options);
  ASSERT_TRUE(wait_main_view(app)) << app.errors();
  const auto destination = home.path() / "Downloads";
  const auto web = web_processes(app.pid());
  ASSERT_FALSE(web.empty());

  const auto start = Clock::now();
  for (int i = 0; i < downloads; ++i) {
    const auto added = app.request({{"op", "add_download"},
                                    {"url", server.url("/small/" + std::to_string(i) + ".bin")},
                                    {"destination", destination.string()}});
    ASSERT_EQ(added.value("ok", false), true) << added.dump();
  }
  const auto added_s = std::chrono::duration<double>(Clock::now() - start).count();
  const auto burst = start;

  long long slowest_ms = 0;
  long toasts_most = 0;
  const auto completed = [&] {
    const auto answer = app.eval(
        "return (await __VELMORA__.invoke('get_downloads'))"
        ".filter((d) => d.status === 'completed').length;");
    return answer.value("value", 0);
  };
  int done = 0;
  while (Clock::now() - burst < 10min && (done = completed()) < downloads) {
    slowest_ms = std::max(slowest_ms, answer_ms(app));
    toasts_most = std::max(toasts_most, toasts_on_page(app));
    std::this_thread::sleep_for(200ms);
  }
  const auto finished_s = std::chrono::duration<double>(Clock::now() - burst).count();
  // The page's work that the burst left behind (toasts, renders) shows after it.
  const auto after = Clock::now();
  while (Clock::now() - after < 20s) {
    slowest_ms = std::max(slowest_ms, answer_ms(app));
    toasts_most = std::max(toasts_most, toasts_on_page(app));
    std::this_thread::sleep_for(200ms);
  }
  long peak_kb = 0;
  for (const int pid : web_processes(app.pid()))
    peak_kb = std::max(peak_kb, status_kb(pid, "VmHWM"));

  RecordProperty("completed", done);
  RecordProperty("slowest_answer_ms", static_cast<int>(slowest_ms));
  RecordProperty("web_peak_mib", static_cast<int>(peak_kb / 1024));
  std::cout << "downloads completed: " << done << " of " << downloads << "\n"
            << "all added in: " << added_s << " s, all completed after " << finished_s << " s\n"
            << "slowest page answer (burst and 20 s after): " << slowest_ms << " ms\n"
            << "most toasts in the page at once: " << toasts_most << "\n"
            << "web process peak memory (VmHWM): " << peak_kb / 1024 << " MiB\n";
}

}  // namespace
}  // namespace velmora::testkit
