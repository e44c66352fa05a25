// A benchmark, not a test (its suite is disabled, so no test run picks it
// up; bench/dialog-memory runs it): hands the program 100 links of 60 KiB
// through the browser server, closes each dialog, and prints the program's
// memory (main process and its web processes) before and after. Memory is
// measured, never asserted.

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"
#include "tests/display/browser_port.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/support/browser_client.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

// The value is cut from the "VmRSS:" line of the status file: stoull skips the padding and stops
// at the unit, so "VmRSS:    2048 kB" gives 2048.
std::uint64_t rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  }
  // A process that has already ended, or has no such line, adds 0 instead of stopping the
  // measurement.
  return 0;
}

// Resident kilobytes of `pid` and of every process below it.
std::uint64_t tree_rss_kib(pid_t pid) {
  std::uint64_t total = rss_kib(pid);
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return total;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last ")": "41 (a) b) S 7" gives state S and parent 7.
    const auto close = text.rfind(')');
    // A process that ended after /proc listed it reads as empty text and is skipped.
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    // Each child found starts a scan of /proc of its own, so grandchildren are counted through
    // their parent.
    if (parent == pid) total += tree_rss_kib(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(proc);
  return total;
}

double mib(std::uint64_t kib) {
  return static_cast<double>(kib) / 1024.0;
}

TEST(DialogMemoryBench, DISABLED_HundredLongLinksHandedOver) {
  TempHome home;
  const std::uint16_t port = free_loopback_port();
  {
    // The port is read at start, so a first run only stores it and quits; the second run, in the
    // same home, is the one measured.
    AppProcess first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.errors();
    first.eval(
        "const s = await __VELMORA__.invoke('get_settings');"
        "s.browser_integration_port = " +
        std::to_string(port) +
        "; await __VELMORA__.invoke('update_settings', {settings: s}); return true;");
    first.eval("__VELMORA__.invoke('process:exit', {code: 0}); return true;");
    ASSERT_EQ(first.wait_exit(20s), 0) << first.errors();
  }
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  // A drawn page does not prove that the browser server listens yet, so the first request waits
  // for its "pong".
  ASSERT_TRUE(
      eventually([&] { return browser_request(port, "GET", "/ping").body == "pong"; }, 30s));
  settle(app);
  std::this_thread::sleep_for(5s);
  const std::uint64_t before = tree_rss_kib(app.pid());
  const std::uint64_t main_before = rss_kib(app.pid());

  const std::string dialog = "document.querySelector('[data-dialog=new-download]')";
  constexpr int rounds = 100;
  for (int i = 0; i < rounds; ++i) {
    // A closed port: the dialog's probe fails at once.
    const std::string url =
        "http://127.0.0.1:9/" + std::to_string(i) + "/" + std::string(60 * 1024, 'a');
    const auto answer =
        browser_request(port, "POST", "/api/show-dialog", {{"Content-Type", "application/json"}},
                        nlohmann::json({{"url", url}}).dump());
    ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
    // Only the length is compared, so the 60 KiB address is not sent back at each look. For i = 7
    // it is 19 + 1 + 1 + 61440 = 61461.
    ASSERT_TRUE(eventually(
        [&] {
          return page_text(app, dialog + "?.querySelector('#newDownloadUrl')?.value.length") ==
                 std::to_string(url.size());
        },
        20s))
        << i;
    ASSERT_TRUE(press_keys(app, "Escape"));
    // Addresses of neighbouring rounds often have the same length, so a dialog still open would
    // satisfy the next round's wait with the old address.
    ASSERT_TRUE(eventually([&] { return page_text(app, dialog + " === null") == "true"; }, 20s))
        << i;
  }
  settle(app);
  std::this_thread::sleep_for(10s);
  const std::uint64_t after = tree_rss_kib(app.pid());
  const std::uint64_t main_after = rss_kib(app.pid());
  std::printf("dialog-memory: %d show-dialog requests with 60 KiB addresses\n", rounds);
  // The growth is subtracted as doubles, so memory that shrank prints as a negative number instead
  // of wrapping round.
  std::printf("dialog-memory: before %.1f MiB, after %.1f MiB, grown %.1f MiB\n", mib(before),
              mib(after), mib(after) - mib(before));
  std::printf("dialog-memory: main process %.1f -> %.1f MiB, web processes %.1f -> %.1f MiB\n",
              mib(main_before), mib(main_after), mib(before - main_before),
              mib(after - main_after));
}

}  // namespace
}  // namespace velmora::testkit
