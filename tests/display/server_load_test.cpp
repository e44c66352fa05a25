// The browser server under a flood of idle connections, in the real
// program with a desktop session's usual 1024 descriptors: the extension's
// /ping is still answered, the window still repaints, and the idle
// connections are closed by the server's time-outs (shortened here).

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/browser_port.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/support/browser_client.hpp"
#include "tests/support/idle_peers.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

TEST(ServerLoadDisplay, IdleConnectionsLeaveThePingAndTheWindowAlive) {
  raise_own_descriptor_limit();
  TempHome home;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(save_browser_port(home, port));
  AppProcess app(home, {.executable = "/usr/bin/prlimit",
                        .arguments = {"--nofile=1024:1024", program_path().string()},
                        .environment = {{"VELMORA_TEST_SERVER_TIMEOUTS", "3000,3000"}}});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(
      eventually([&] { return browser_request(port, "GET", "/ping").body == "pong"; }, 30s));

  IdlePeers idle(port, 1100);
  ASSERT_EQ(idle.size(), 1100u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(browser_request(port, "GET", "/ping").body, "pong") << i;
  }
  // A change on the page reaches the screen.
  app.eval("document.body.dataset.load = 'flooded'; return true;");
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "server-idle-flood.png").value("ok", false))
      << app.errors();
  EXPECT_TRUE(eventually([&] { return idle.closed() == idle.size(); }, 60s))
      << idle.closed() << " of " << idle.size() << " closed";
  EXPECT_EQ(browser_request(port, "GET", "/ping").body, "pong");
  // The program logs to its standard output; its errors go to the other.
  for (const std::string& text : {app.output(), app.errors()}) {
    EXPECT_EQ(text.find("Too many open files"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmora::testkit
