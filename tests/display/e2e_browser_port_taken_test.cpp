// Another program holds the browser integration port when the program
// starts: the user hears of it once, in a warning toast, and the Extensions
// tab of Settings says the same while it lasts.

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

TEST(E2eBrowserHandOver, APortHeldByAnotherProgramIsSaidOnceAndInTheExtensionsTab) {
  TempHome home;
  // Another program listening on 127.0.0.1 holds the port.
  TestServer held;
  ASSERT_NE(held.port(), 0);
  save_browser_port(home, held.port());
  if (HasFatalFailure()) return;

  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  record_toasts(app);
  const std::string warning = "Browser integration is off: port " + std::to_string(held.port()) +
                              " is in use. Choose another port in Settings → Extensions.";
  ASSERT_TRUE(eventually([&] { return toast_seen(app, warning); }, 60s))
      << testing::PrintToString(toasts_seen(app)) << app.errors();
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "browser-port-taken-toast.png").value("ok", false));

  ASSERT_TRUE(wait_main_view(app));
  ASSERT_TRUE(press_keys(app, "ctrl+comma"));
  ASSERT_TRUE(click_settled(app, "button[data-tab=\"extensions\"]"));
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('[data-integration-off]')?.textContent") ==
               warning;
      },
      30s))
      << page_text(app, "document.querySelector('[data-integration-off]')?.textContent");
  app.eval("document.querySelector('[data-integration-off]').scrollIntoView(); return true;");
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "browser-port-taken-extensions-tab.png").value("ok", false));

  // Said once: the start-up toast is not repeated by opening Settings.
  int said = 0;
  for (const auto& seen : toasts_seen(app)) said += seen == warning ? 1 : 0;
  EXPECT_EQ(said, 1) << testing::PrintToString(toasts_seen(app));
  EXPECT_NE((app.output() + app.errors()).find("Failed to start browser integration server"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::testkit
