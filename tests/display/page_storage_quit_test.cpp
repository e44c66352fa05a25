// What the page writes to its storage right before the program ends is
// there at the next start: the page keeps its lists and preferences there.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// A megabyte of text the page can tell apart from any truncation of it.
constexpr const char* write_megabyte =
    "const block = 'abcdefghijklmnopqrstuvwxyz012345'.repeat(32);"  // 1 KiB
    "let text = '';"
    "for (let i = 0; i < 1024; ++i) text += String(i).padStart(4, '0') + block.slice(4);"
    "localStorage.setItem('velmora-test-large', text);"
    "return text.length;";

constexpr const char* read_megabyte =
    "const text = localStorage.getItem('velmora-test-large');"
    "if (text === null) return 'absent';"
    "if (text.length !== 1024 * 1024) return 'length ' + text.length;"
    "for (let i = 0; i < 1024; ++i)"
    "  if (text.slice(i * 1024, i * 1024 + 4) !== String(i).padStart(4, '0')) return 'block ' + i;"
    "return 'whole';";

TEST(LifecycleDisplay, AMegabyteWrittenJustBeforeQuitComesBackWhole) {
  TempHome home;
  {
    AppProcess first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.errors();
    ASSERT_EQ(first.eval(write_megabyte)["value"], 1024 * 1024);
    const auto start = std::chrono::steady_clock::now();
    first.eval("__VELMORA__.invoke('process:exit', {code: 0}); return true;");
    ASSERT_EQ(first.wait_exit(5s), 0) << first.errors();
    RecordProperty("quit_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count()));
  }
  AppProcess second(home, {});
  ASSERT_TRUE(second.wait_ready()) << second.errors();
  EXPECT_EQ(second.eval(read_megabyte)["value"], "whole");
}

TEST(LifecycleDisplay, LocalStorageWrittenJustBeforeARelaunchIsThereAfterIt) {
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  app.eval(
      "window.__beforeRelaunch = true;"
      "localStorage.setItem('velmora-test', 'kept over the relaunch');"
      "__VELMORA__.invoke('process:restart'); return true;");
  // Until the new image runs, the old one may still answer (or drop) the
  // control connection: connect again until a fresh page answers.
  ASSERT_TRUE(eventually(
      [&] {
        app.disconnect();
        return app.wait_ready(10s) &&
               app.eval("return window.__beforeRelaunch === undefined;")["value"] == true;
      },
      90s))
      << app.errors();
  EXPECT_EQ(app.eval("return localStorage.getItem('velmora-test');")["value"],
            "kept over the relaunch");
}

}  // namespace
}  // namespace velmora::testkit
