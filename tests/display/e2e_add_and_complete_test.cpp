// A download added through the new-download dialog completes on screen and
// on disk; with the window closed to the tray, a completion raises a desktop
// notification whose sound follows the "Play sound" setting.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/notification_stub.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/status_notifier_stub.hpp"
#include "tests/display/x11_window_manager.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// A small file (one connection) whose answer holds after its first bytes
// until the test lets it go, so it completes only once the window is hidden.
Resource held_file(const Body& body, const std::string& served_name) {
  return {.body = body,
          .headers = {{"Content-Disposition", "attachment; filename=\"" + served_name + "\""}},
          .stall = Stall{.after_bytes = 20'000, .duration = 0ms, .attempts = 1}};
}

// Closes the window as its title-bar button does; with a tray host and
// "minimize to tray" on (the default) the page hides it.
void close_to_tray(AppProcess& app) {
  const auto state = app.state();
  ASSERT_TRUE(state["xid"].is_number());
  ASSERT_TRUE(x11_request_close(state["xid"].get<std::uint64_t>()));
  ASSERT_TRUE(eventually(
      [&] {
        return app.state()["visible"] == false &&
               page_value(app, "document.visibilityState") == "hidden";
      },
      60s))
      << "window " << app.state().dump() << ", exit status " << app.wait_exit(0ms).value_or(-1)
      << "\n"
      << app.errors();
}

// Starts the program again, as from its launcher: the running one comes back.
void launch_again(const TempHome& home, AppProcess& app) {
  AppProcess second(home, {});
  ASSERT_EQ(second.wait_exit(60s), 0) << second.errors();
  ASSERT_TRUE(eventually([&] { return app.state()["visible"] == true; }, 60s));
  ASSERT_TRUE(
      eventually([&] { return page_value(app, "document.visibilityState") == "visible"; }, 60s));
}

// The new-download dialog's download completes while the window is hidden.
void complete_while_hidden(AppProcess& app, TestServer& server, const std::string& path,
                           const Body& body, const std::string& saved_name) {
  const std::size_t held = server.stalls_begun() + 1;
  std::filesystem::path folder;
  ASSERT_TRUE(add_through_dialog(app, server.url(path), saved_name, folder));
  ASSERT_TRUE(server.wait_for_stalls(held, 60s));
  ASSERT_TRUE(wait_row_status(app, saved_name, "downloading")) << rows_text(app) << app.errors();
  close_to_tray(app);
  if (::testing::Test::HasFatalFailure()) return;
  server.release_stalls();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder / saved_name); }, 60s));
  ASSERT_TRUE(
      eventually([&] { return file_sha256_hex(folder / saved_name) == body.sha256_hex(); }, 60s));
}

TEST(E2eAddAndComplete, TheDialogsDownloadCompletesAndAHiddenWindowNotifiesWithTheChosenSound) {
  NotificationServerStub notifications;
  ASSERT_TRUE(notifications.wait_owned());
  StatusNotifierWatcherStub tray_host(true);
  ASSERT_TRUE(tray_host.wait_owned());
  TestServer server;
  const Body first = Body::generated(600'000, 1);
  server.serve("/files/first.bin", {.body = first});
  // Markup in the served names: the file system takes "<" and ">" as "_",
  // the "&" and "'" reach the notification, escaped for a markup daemon.
  const Body second = Body::generated(200'000, 2);
  server.serve("/files/second", held_file(second, "Tom <b>&' Jerry.bin"));
  const std::string second_name = "Tom _b_&' Jerry.bin";
  const Body third = Body::generated(150'000, 3);
  server.serve("/files/third", held_file(third, "quiet & <i>calm.bin"));
  const std::string third_name = "quiet & _i_calm.bin";

  // A fresh home on a system without xdg-user-dirs: no user-dirs.dirs, yet
  // the files go to the home's Downloads, not where the program started.
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(wait_main_view(app)) << app.errors();

  // Ctrl+N, the address, Start: the row completes, the bytes are the
  // server's, and the toast says so. The window is shown: no notification.
  std::filesystem::path folder;
  ASSERT_TRUE(add_through_dialog(app, server.url("/files/first.bin"), "first.bin", folder));
  ASSERT_EQ(folder, home.path() / "Downloads" / "Velmora Downloader");
  // The toast lasts seconds: looked for first.
  EXPECT_TRUE(wait_toast(app, "Download complete: \u2068first.bin\u2069"));
  ASSERT_TRUE(wait_row_status(app, "first.bin", "completed")) << rows_text(app) << app.errors();
  EXPECT_EQ(page_value(
                app, "document.querySelector(" +
                         nlohmann::json(row_selector("first.bin") + " [data-status-badge]").dump() +
                         ").textContent"),
            "Completed");
  EXPECT_EQ(file_sha256_hex(folder / "first.bin"), first.sha256_hex());
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "add-and-complete-row-completed.png").value("ok", false));

  // Hidden, "Play sound" on (the default): the notification asks for the
  // completion sound.
  complete_while_hidden(app, server, "/files/second", second, second_name);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(notifications.wait_for(1, 60s)) << app.errors();
  {
    const auto note = notifications.notifications().at(0);
    EXPECT_EQ(note.app_name, "Velmora Downloader");
    EXPECT_EQ(note.summary, "Download complete");
    EXPECT_EQ(note.body, "Tom _b_&amp;&apos; Jerry.bin");
    EXPECT_EQ(note.hints.count("sound-name") == 1 ? note.hints.at("sound-name") : "(none)",
              "complete");
  }

  // Back, "Play sound" switched off in the settings and saved; hidden again:
  // the next notification asks for no sound.
  launch_again(home, app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(switch_notification_sound(app));
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app,
                          "document.querySelector('[data-testid=notify_sound]')"
                          ".getAttribute('aria-checked')") == "false";
      },
      30s));
  ASSERT_TRUE(click_button_text(app, "[data-testid=settings-footer]", "Save"));
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app, "!document.querySelector('[data-testid=settings-dialog]')") == true;
      },
      60s));

  complete_while_hidden(app, server, "/files/third", third, third_name);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(notifications.wait_for(2, 60s)) << app.errors();
  const auto quiet = notifications.notifications().at(1);
  EXPECT_EQ(quiet.summary, "Download complete");
  EXPECT_EQ(quiet.body, "quiet &amp; _i_calm.bin");
  EXPECT_EQ(quiet.hints.count("sound-name"), 0u);
  // The first download completed in the shown window: it notified nobody.
  for (const auto& note : notifications.notifications()) EXPECT_NE(note.body, "first.bin");
}

}  // namespace
}  // namespace velmora::testkit
