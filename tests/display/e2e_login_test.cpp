// A server that asks for a login: the toast and the prompt appear, the
// login typed in is saved for the address's scheme and the retry completes.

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

TEST(E2eLogin, A401AsksForALoginThatIsSavedForHttpAndTheRetryCompletes) {
  TestServer server;
  const Body body = Body::generated(300'000, 11);
  server.serve("/private/report.bin",
               {.body = body, .basic_auth = BasicAuth{.user = "ada", .password = "Byron-1815!"}});

  TempHome home;
  give_download_folder(home);
  AppProcess app(home, {});
  ASSERT_TRUE(wait_main_view(app)) << app.errors();

  std::filesystem::path folder;
  ASSERT_TRUE(add_through_dialog(app, server.url("/private/report.bin"), "", folder));
  ASSERT_EQ(folder, home.path() / "Downloads" / "Velmora Downloader");
  const std::string prompt = "[data-dialog=\"credential-prompt\"]";
  // The test server's port is not the scheme's: the host is named with it.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The prompt says it itself: the toast that says so too waits behind it.
  ASSERT_TRUE(eventually(
      [&] { return page_value(app, "!!document.querySelector('" + prompt + "')") == true; }, 60s));
  ASSERT_TRUE(eventually(
      [&] { return page_value(app, "document.activeElement?.id") == "promptUsername"; }, 60s));
  EXPECT_NE(page_value(app, "document.querySelector('" + prompt + "').textContent")
                .get<std::string>()
                .find("The server at " + host + " requires a login"),
            std::string::npos);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "login-prompt.png").value("ok", false));

  ASSERT_TRUE(type_text(app, "ada"));
  ASSERT_TRUE(press_keys(app, "Tab"));
  ASSERT_TRUE(eventually(
      [&] { return page_value(app, "document.activeElement?.id") == "promptPassword"; }, 30s));
  ASSERT_TRUE(type_text(app, "Byron-1815!"));
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app, "document.getElementById('promptPassword').value") == "Byron-1815!";
      },
      30s));
  ASSERT_TRUE(press_keys(app, "Return"));

  ASSERT_TRUE(wait_row_status(app, "report.bin", "completed", 60s))
      << rows_text(app) << app.errors();
  // Gone once its closing animation has run (the retry may finish first).
  EXPECT_TRUE(eventually(
      [&] { return page_value(app, "!document.querySelector('" + prompt + "')") == true; }, 10s));
  EXPECT_EQ(file_sha256_hex(folder / "report.bin"), body.sha256_hex());
  EXPECT_EQ(server.requests().back().header("Authorization"), "Basic YWRhOkJ5cm9uLTE4MTUh");

  // The saved login names the scheme of the address it was asked for.
  const auto saved = app.eval("return await __VELMORA__.invoke('get_credentials', {});")
                         .value("value", nlohmann::json());
  ASSERT_TRUE(saved.is_array() && saved.size() == 1) << saved.dump();
  EXPECT_EQ(saved[0]["domain"], "127.0.0.1");
  EXPECT_EQ(saved[0]["protocol"], "http");
  EXPECT_EQ(saved[0]["username"], "ada");
  EXPECT_EQ(saved[0]["password"], "Byron-1815!");
}

}  // namespace
}  // namespace velmora::testkit
