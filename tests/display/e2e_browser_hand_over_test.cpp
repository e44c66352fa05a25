// A browser extension hands a link to the program: its POST to the browser
// server's show-dialog route brings the hidden window back with the
// new-download dialog filled in and the keyboard taken from the browser,
// and the login cookies sent along reach the download but never the page's
// local storage. The name the browser chose is shown as it is saved: its
// path dropped, and numbered for a folder that holds it already.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/display/x11_window.hpp"
#include "tests/support/browser_client.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

// What the program's extension's background sends: its own origin (the id
// its manifest's key gives), JSON.
const ClientHeaders extension_headers = {
    {"Origin", "chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn"},
    {"Content-Type", "application/json"},
};

const std::string cookie_value = "e2e-cookie-7f3a9c";

// Every value the page keeps in local storage, as one text.
std::string local_storage(AppProcess& app) {
  return page_text(app,
                   "JSON.stringify(Object.fromEntries(Object.keys(localStorage)"
                   ".map((k) => [k, localStorage.getItem(k)])))");
}

TEST(E2eBrowserHandOver, ShowDialogBringsTheWindowBackWithTheLinkAndKeepsCookiesOffDisk) {
  TestServer server;
  const Body body = Body::generated(120'000);
  server.serve("/handed-over.bin", {.body = body});
  TempHome home;
  const auto downloads = give_download_folder(home);
  // The folder holds a file of the name the browser hands over.
  std::filesystem::create_directories(downloads);
  std::ofstream(downloads / "handed-over.bin") << "an earlier download";
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  // The harness gave this program a port of its own.
  const std::uint16_t port = app.browser_port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(eventually(
      [&] {
        const auto pong = browser_request(port, "GET", "/ping", extension_headers);
        return pong.status == 200 && pong.body == "pong";
      },
      30s))
      << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));

  // The window waits in the background, as after a close to the tray.
  app.eval("await __VELMORA__.invoke('window:hide'); return true;");
  ASSERT_TRUE(eventually(
      [&] {
        const auto state = app.state();
        return state["visible"] == false && state["mapped"] == false;
      },
      20s))
      << app.state().dump();
  // The user clicked the link in the browser, which holds the keyboard.
  X11KeyboardHolder browser_window;
  ASSERT_TRUE(browser_window.holds());

  const std::string url = server.url("/handed-over.bin");
  const nlohmann::json request = {{"url", url},
                                  {"referrer", "https://shop.example/product"},
                                  {"filename", "../../handed-over.bin"},
                                  {"cookies", "session=" + cookie_value + "; theme=dark"}};
  const auto answer =
      browser_request(port, "POST", "/api/show-dialog", extension_headers, request.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.body, R"({"success":true,"error":null})");

  ASSERT_TRUE(eventually(
      [&] {
        const auto state = app.state();
        return state["visible"] == true && state["mapped"] == true && state["iconified"] == false;
      },
      20s))
      << app.state().dump();
  // The dialog takes the keyboard, so Escape and Enter reach it.
  EXPECT_TRUE(eventually(
      [&] {
        const auto xid = app.state()["xid"];
        return xid.is_number() && x11_focus_within(xid.get<std::uint64_t>());
      },
      20s))
      << app.state().dump();
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app,
                         "document.querySelector('[data-dialog=new-download] "
                         "#newDownloadUrl')?.value") == url;
      },
      20s))
      << page_text(app, "document.querySelector('#newDownloadUrl')?.value");
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "browser-hand-over-dialog.png").value("ok", false));
  EXPECT_EQ(local_storage(app).find(cookie_value), std::string::npos) << local_storage(app);

  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app,
                         "document.querySelector('[data-dialog=new-download] [data-shown-name]')"
                         "?.title") == "handed-over (1).bin";
      },
      30s))
      << page_text(app, "document.querySelector('[data-shown-name]')?.title");
  EXPECT_EQ(page_text(app, "String(!!document.querySelector('[data-name-taken]'))"), "true");
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "browser-hand-over-name-taken.png").value("ok", false));

  // Started from the dialog: the cookies go with the request, and the
  // stored list holds the download but not its cookies.
  // The probe's file card moves the buttons down: clicked once it is shown.
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app,
                         "document.querySelector('[data-dialog=new-download]').innerText"
                         ".includes('117.19 KB')") == "true";
      },
      30s));
  ASSERT_TRUE(eventually(
      [&] {
        return click_text(app, "[data-dialog=new-download] button:enabled", "Start download");
      },
      20s));
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& sent : server.requests_to("/handed-over.bin")) {
          if (sent.header("Cookie") == "session=" + cookie_value + "; theme=dark") return true;
        }
        return false;
      },
      30s));
  ASSERT_TRUE(eventually(
      [&] { return local_storage(app).find("handed-over.bin") != std::string::npos; }, 30s))
      << local_storage(app);
  EXPECT_EQ(local_storage(app).find(cookie_value), std::string::npos) << local_storage(app);
  EXPECT_TRUE(eventually(
      [&] {
        std::error_code missing;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(downloads, missing)) {
          if (entry.path().filename() == "handed-over (1).bin" &&
              file_sha256_hex(entry.path()) == body.sha256_hex()) {
            return true;
          }
        }
        return false;
      },
      30s));
}

}  // namespace
}  // namespace velmora::testkit
