// After a restart, more downloads come back paused than their queue runs at
// once; the header's Start all runs every one of them to its exact file,
// the first through the start and the rest as the queue's slots free.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// The engine's statuses of every download, joined ("paused,paused,...").
std::string engine_statuses(AppProcess& app) {
  return queue_browser::page_text(
      app, "(await __VELMORA__.invoke('get_downloads')).map((d) => d.status).sort().join(',')");
}

TEST(E2eQueueStartAll, MorePausedThanTheQueueLimitAfterARestartAllCompleteFromStartAll) {
  // The Default queue runs four at a time: six come back paused.
  constexpr int count = 6;
  TestServer server;
  std::vector<std::string> names;
  std::vector<Body> bodies;
  for (int i = 0; i < count; ++i) {
    names.push_back(fmt::format("part{}.bin", i));
    bodies.push_back(Body::generated(1'000'000, 40 + i));
    // Slow enough that all six still run when the program is killed.
    server.serve("/" + names.back(), {.body = bodies.back(), .bytes_per_second = 20'000});
  }
  TempHome home;
  const std::filesystem::path folder = queue_browser::give_download_folder(home);

  {
    AppProcess first(home, {});
    ASSERT_TRUE(wait_main_view(first)) << first.errors();
    // All six at once: the engine's own cap must not hold any of them back.
    const auto raised = first.eval(
        "const s = await __VELMORA__.invoke('get_settings');"
        "s.max_concurrent_downloads = 8;"
        "await __VELMORA__.invoke('update_settings', {settings: s}); return true;");
    ASSERT_EQ(raised.value("value", false), true) << raised.dump();
    for (const std::string& name : names) {
      const auto added =
          first.eval("await __VELMORA__.invoke('add_download', {url: " +
                     nlohmann::json(server.url("/" + name)).dump() +
                     ", destination: " + nlohmann::json(folder.string()).dump() +
                     ", queue_id: '00000000-0000-0000-0000-000000000000', start_later: false});"
                     "return true;");
      ASSERT_EQ(added.value("value", false), true) << added.dump();
    }
    for (const std::string& name : names) {
      ASSERT_TRUE(wait_row_status(first, name, "downloading", 60s)) << rows_text(first);
    }
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    ASSERT_TRUE(first.wait_exit(20s)) << first.errors();
  }

  for (int i = 0; i < count; ++i) {
    server.modify("/" + names[i], [](Resource& resource) { resource.bytes_per_second = 0; });
  }
  AppProcess second(home, {});
  ASSERT_TRUE(wait_main_view(second)) << second.errors();
  queue_browser::record_toasts(second);
  for (const std::string& name : names) {
    ASSERT_TRUE(wait_row_status(second, name, "paused", 30s)) << rows_text(second);
  }
  EXPECT_EQ(engine_statuses(second), "paused,paused,paused,paused,paused,paused");

  ASSERT_TRUE(queue_browser::click_settled(second, "header button[title=\"Start\"]"));
  ASSERT_TRUE(eventually(
      [&] { return queue_browser::click_text(second, "[role=menuitem]", "Start all"); }, 20s))
      << rows_text(second);
  EXPECT_TRUE(eventually(
      [&] { return queue_browser::toast_seen(second, "Started queue \"Default\""); }, 20s))
      << nlohmann::json(queue_browser::toasts_seen(second)).dump();

  for (const std::string& name : names) {
    EXPECT_TRUE(wait_row_status(second, name, "completed", 120s))
        << rows_text(second) << second.errors();
  }
  EXPECT_EQ(engine_statuses(second), "completed,completed,completed,completed,completed,completed");
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(file_sha256_hex(folder / names[i]), bodies[i].sha256_hex()) << names[i];
  }
  EXPECT_TRUE(
      second.snapshot(screenshot_dir() / "queue-start-all-after-restart.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
