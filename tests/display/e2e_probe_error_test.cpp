// An address whose server answers 404 gets no check mark in the
// new-download dialog: the probe's error shows under the field with the red
// mark, and no file card or size is proposed.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

TEST(E2eAddAndComplete, AnAddressThatAnswers404GetsTheErrorMarkAndNoFileCard) {
  TestServer server;  // "/missing.zip" is not served: HEAD and GET answer 404
  TempHome home;
  give_download_folder(home);
  AppProcess app(home, {});
  ASSERT_TRUE(wait_main_view(app)) << app.errors();

  const std::string dialog = "[data-dialog=\"new-download\"]";
  const std::string url = server.url("/missing.zip");
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually(
      [&] { return page_value(app, "document.activeElement?.id") == "newDownloadUrl"; }, 60s));
  ASSERT_TRUE(type_text(app, url));
  // The answer for the whole address (a slow machine may probe a part of it first).
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app,
                          "document.getElementById('newDownloadUrl').value === " +
                              nlohmann::json(url).dump() + " && document.querySelector('" + dialog +
                              " [data-probe-status]')?.dataset.probeStatus === 'error'") == true;
      },
      60s))
      << page_value(app, "document.querySelector('" + dialog + " [data-probe-status]')?.dataset")
      << " "
      << page_value(app, "document.querySelector('" + dialog + " [data-shown-name]')?.title");
  EXPECT_EQ(page_value(app, "document.querySelector('" + dialog + " [role=alert]')?.textContent"),
            "Server error: 404 - Not Found");
  EXPECT_EQ(page_value(app, "!!document.querySelector('" + dialog + " [data-shown-name]')"), false);
  EXPECT_EQ(page_value(app, "!!document.querySelector('" + dialog + " [data-file-size]')"), false);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "new-download-404.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
