// Closing the real window: the title bar's close button (sent as a window
// manager sends it) and the File menu's "Close window" hide the window into
// the tray when a panel shows the tray, iconify it when none does (its
// downloads go on), and quit when the user turned "Minimize to tray" off.
// Ctrl+Q quits as the menu's Quit does, whatever that setting says.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/menu_bar_input.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/status_notifier_stub.hpp"
#include "tests/display/tray_item_client.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/display/x11_window_manager.hpp"
#include "tests/support/build_locations.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// The English label of the tray's "show-window" item.
constexpr const char* show_item = "Show Velmora Downloader";

std::uint64_t xid_of(AppProcess& app) {
  const auto state = app.state();
  return state.is_object() && state["xid"].is_number() ? state["xid"].get<std::uint64_t>() : 0;
}

int presents(AppProcess& app) {
  return app.state().value("present_count", -1);
}

bool hidden(AppProcess& app) {
  const auto state = app.state();
  return state.is_object() && !state.value("visible", true) && !state.value("mapped", true) &&
         !state.value("iconified", true);
}

bool iconified(AppProcess& app) {
  const auto state = app.state();
  return state.is_object() && state.value("visible", false) && !state.value("mapped", true) &&
         state.value("iconified", false);
}

// Mapped, not iconified, and brought forward once more than `before`.
bool back_in_front(AppProcess& app, int before) {
  const auto state = app.state();
  return state.is_object() && state.value("visible", false) && state.value("mapped", false) &&
         !state.value("iconified", true) && state.value("present_count", -1) > before;
}

bool host_seen(AppProcess& app) {
  return app.eval("return await __VELMORA__.invoke('tray:host_present');").value("value", false);
}

// The page answers close requests once its shell set-up ran; before that
// the shell would quit. The set-up sends the menu bar's tree and its listen
// request for close requests together, in that order, and the shell takes
// requests in order: once the bar is above the page, the page listens.
bool wait_close_handler(AppProcess& app) {
  return eventually(
      [&] { return app.eval("return window.innerHeight;").value("value", 800) < 800; }, 60s);
}

// The whole screen, pop-up menus included.
void capture_screen(const std::string& name) {
  const std::string command = "import -window root '" + (screenshot_dir() / name).string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The title bar's close button, as a window manager reports it.
bool close_from_title_bar(AppProcess& app) {
  return x11_request_close(xid_of(app));
}

// "File" → "Close window" with the keyboard, as a user without a mouse
// does: F10 opens the first menu of the bar, Right moves to File, Up wraps
// to its last item.
bool close_from_file_menu(AppProcess& app, const std::string& screenshot = {}) {
  x11_focus(xid_of(app));
  if (!x11_key("F10")) return false;
  int first_menu_x = 0;
  if (!eventually(
          [&] {
            const auto popups = x11_shown_popups();
            if (popups.size() != 1) return false;
            first_menu_x = popups.front().x;
            return true;
          },
          20s)) {
    ADD_FAILURE() << "F10 opened no menu";
    return false;
  }
  if (!x11_key("Right")) return false;
  if (!eventually(
          [&] {
            const auto popups = x11_shown_popups();
            return popups.size() == 1 && popups.front().x > first_menu_x;
          },
          20s)) {
    ADD_FAILURE() << "Right did not move to the File menu";
    return false;
  }
  if (!x11_key("Up")) return false;
  if (!screenshot.empty()) capture_screen(screenshot);
  return x11_key("Return");
}

std::uint64_t downloaded_bytes(AppProcess& app, const std::string& id) {
  const auto answer = app.eval(
      "const all = await __VELMORA__.invoke('get_downloads');"
      "const d = all.find((x) => x.id === " +
      nlohmann::json(id).dump() + "); return d ? d.downloaded : 0;");
  return answer.value("value", std::uint64_t{0});
}

enum class BackThrough { tray_menu, middle_click };

// Closes with `close`: the window goes into the tray and the program stays;
// then the tray brings it back.
void into_the_tray_and_back(AppProcess& app, const StatusNotifierItemAddress& item,
                            const std::function<bool(AppProcess&)>& close, BackThrough back) {
  const int before = presents(app);
  ASSERT_TRUE(close(app));
  ASSERT_TRUE(eventually([&] { return hidden(app); }, 20s)) << app.state().dump();
  EXPECT_FALSE(app.wait_exit(0ms));
  std::string error;
  ASSERT_TRUE(back == BackThrough::tray_menu ? click_tray_menu_item(item, show_item, &error)
                                             : middle_click_tray_icon(item, &error))
      << error;
  ASSERT_TRUE(eventually([&] { return back_in_front(app, before); }, 20s)) << app.state().dump();
}

TEST(E2eClose, WithATrayHostTheCloseHidesTheWindowAndTheTrayBringsItBack) {
  StatusNotifierWatcherStub watcher(true);
  ASSERT_TRUE(watcher.wait_owned());
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(wait_close_handler(app)) << app.errors();
  const auto item = wait_for_tray_item(watcher);
  ASSERT_TRUE(item) << app.errors();
  ASSERT_TRUE(eventually([&] { return host_seen(app); }, 20s));
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "close-with-host-start.png").value("ok", false));

  // The title bar's button: the window goes into the tray, the program stays.
  ASSERT_NO_FATAL_FAILURE(
      into_the_tray_and_back(app, *item, close_from_title_bar, BackThrough::tray_menu));
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "close-with-host-back-from-tray-menu.png")
                  .value("ok", false));
  // The middle click on the icon brings it back too.
  ASSERT_NO_FATAL_FAILURE(
      into_the_tray_and_back(app, *item, close_from_title_bar, BackThrough::middle_click));

  // File → Close window does what the button does, with a dialog open too.
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually([&] { return element_centre(app, "[role=dialog]").has_value(); }, 20s));
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "close-with-host-new-download-open.png").value("ok", false));
  ASSERT_NO_FATAL_FAILURE(into_the_tray_and_back(
      app, *item, [](AppProcess& a) { return close_from_file_menu(a, "close-file-menu-open.png"); },
      BackThrough::tray_menu));
  EXPECT_TRUE(element_centre(app, "[role=dialog]").has_value());
}

// A busy start can leave the indicator library without its watcher proxy:
// it saw the watcher before its own bus connection. The icon then never
// reached the panel and the close had nothing to hide into. The program
// makes such an indicator again; its icon registers and works.
TEST(E2eClose, AnIconThatMissedTheWatcherAtStartIsMadeAgainAndHidesTheWindow) {
  StatusNotifierWatcherStub watcher(true);
  ASSERT_TRUE(watcher.wait_owned());
  TempHome home;
  const auto lost_mark = home.path() / "watcher-proxy-lost";
  AppProcess app(home, {.environment = {{"LD_PRELOAD", build::lose_watcher_proxy_library()},
                                        {"VELMORA_LOST_PROXY_MARK", lost_mark.string()}}});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(wait_close_handler(app)) << app.errors();
  const auto item = wait_for_tray_item(watcher, 0, 60s);
  ASSERT_TRUE(item) << app.errors();
  EXPECT_TRUE(std::filesystem::exists(lost_mark));
  const auto labels = tray_menu_labels(*item);
  EXPECT_NE(std::find(labels.begin(), labels.end(), show_item), labels.end())
      << testing::PrintToString(labels);
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));
  ASSERT_NO_FATAL_FAILURE(
      into_the_tray_and_back(app, *item, close_from_title_bar, BackThrough::tray_menu));
}

TEST(E2eClose, WithoutAHostTheCloseIconifiesAndDownloadsGoOnUntilAHostRegisters) {
  TestServer server;
  server.serve("/slow.bin", {.body = Body::generated(50'000'000), .bytes_per_second = 200'000});
  X11IconifyServant window_manager;
  TempHome home;
  const auto destination = home.path() / "downloads";
  std::filesystem::create_directories(destination);
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(wait_close_handler(app)) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));
  EXPECT_FALSE(host_seen(app));

  const auto added = app.request({{"op", "add_download"},
                                  {"url", server.url("/slow.bin")},
                                  {"destination", destination.string()}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump();
  const std::string id = added["id"];
  ASSERT_TRUE(eventually([&] { return downloaded_bytes(app, id) > 0; }, 30s));

  // Onto the task list: no panel would show a tray icon to come back from.
  ASSERT_TRUE(close_from_title_bar(app));
  ASSERT_TRUE(eventually([&] { return iconified(app); }, 20s)) << app.state().dump();
  EXPECT_EQ(window_manager.iconified(), 1);
  EXPECT_FALSE(app.wait_exit(0ms));
  const auto bytes = downloaded_bytes(app, id);
  EXPECT_TRUE(eventually([&] { return downloaded_bytes(app, id) > bytes + 200'000; }, 30s))
      << bytes;
  EXPECT_TRUE(iconified(app));

  // A panel that starts later is seen at the next close.
  StatusNotifierWatcherStub watcher(false);
  ASSERT_TRUE(watcher.wait_owned());
  const auto item = wait_for_tray_item(watcher);
  ASSERT_TRUE(item) << app.errors();
  watcher.register_host();
  ASSERT_TRUE(eventually([&] { return host_seen(app); }, 20s));
  const int before = presents(app);
  std::string error;
  ASSERT_TRUE(click_tray_menu_item(*item, show_item, &error)) << error;
  ASSERT_TRUE(eventually([&] { return back_in_front(app, before); }, 20s)) << app.state().dump();
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "close-without-host-back-while-downloading.png")
                  .value("ok", false));

  ASSERT_NO_FATAL_FAILURE(into_the_tray_and_back(
      app, *item, [](AppProcess& a) { return close_from_file_menu(a); },
      BackThrough::middle_click));
  EXPECT_EQ(window_manager.iconified(), 1);
}

// Turns "Minimize to tray" off in the settings, as a user does, and leaves
// the settings open.
void turn_minimize_to_tray_off(AppProcess& app) {
  ASSERT_TRUE(press_keys(app, "ctrl+comma"));
  ASSERT_TRUE(
      eventually([&] { return element_centre(app, "[data-tab=appearance]").has_value(); }, 20s));
  app.settle();
  ASSERT_TRUE(click_element(app, "[data-tab=appearance]"));
  const std::string toggle = "[data-testid=settings-body] [role=switch]";
  const auto switched = [&](const char* state) {
    return eventually(
        [&] {
          return app.eval("return document.querySelector('" + toggle +
                          "')?.getAttribute('aria-checked');")
                     .value("value", std::string()) == state;
        },
        20s);
  };
  ASSERT_TRUE(switched("true"));
  app.settle();
  ASSERT_TRUE(click_element(app, toggle));
  ASSERT_TRUE(switched("false"));
  ASSERT_TRUE(click_element(app, "[data-testid=settings-footer] button:last-child"));
  ASSERT_TRUE(eventually(
      [&] {
        return app.eval("return (await __VELMORA__.invoke('get_settings')).minimize_to_tray;")
                   .value("value", true) == false;
      },
      20s))
      << app.snapshot(screenshot_dir() / "close-setting-off-failed.png").dump();
}

struct QuitCase {
  const char* name;
  bool (*close)(AppProcess&);
};

TEST(E2eClose, WithTheSettingOffEachCloseQuitsWithStatusZero) {
  const QuitCase cases[] = {
      {"title bar", close_from_title_bar},
      {"File menu", [](AppProcess& app) { return close_from_file_menu(app); }},
  };
  // A panel is there: the setting alone decides.
  StatusNotifierWatcherStub watcher(true);
  ASSERT_TRUE(watcher.wait_owned());
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    TempHome home;
    AppProcess app(home, {});
    ASSERT_TRUE(app.wait_ready()) << app.errors();
    ASSERT_TRUE(wait_close_handler(app)) << app.errors();
    ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));
    turn_minimize_to_tray_off(app);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(one.close(app));
    EXPECT_EQ(app.wait_exit(20s), 0) << app.state().dump() << app.errors();
  }
}

// With a panel and "Minimize to tray" on (a close would only hide the
// window), Ctrl+Q in the page quits, and the menu's Quit shows the chord.
TEST(E2eClose, CtrlQQuitsAsTheMenusQuitDoes) {
  StatusNotifierWatcherStub watcher(true);
  ASSERT_TRUE(watcher.wait_owned());
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(wait_close_handler(app)) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 30s));
  const auto product = menu_bar(app)["items"][0]["submenu"]["items"];
  ASSERT_TRUE(product.is_array() && !product.empty()) << product.dump(2);
  EXPECT_FALSE(product.back()["accelerator"].is_null()) << product.dump(2);
  x11_focus(xid_of(app));
  ASSERT_TRUE(click_element(app, "main"));
  ASSERT_TRUE(x11_key("ctrl+q"));
  EXPECT_EQ(app.wait_exit(20s), 0) << app.state().dump() << app.errors();
}

}  // namespace
}  // namespace velmora::testkit
