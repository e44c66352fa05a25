// The tray and the menu bar in the real window: built from the page's
// trees, with and without a status-notifier host on the session bus.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/shared_program.hpp"
#include "tests/display/status_notifier_stub.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// A 1×1 PNG.
constexpr const char* tiny_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// A program that died mid-check says so, with its own last words, instead of
// a bare "no answer" in every later step.
nlohmann::json asked(AppProcess& app, const std::string& body) {
  auto answer = app.eval(body);
  if (!answer.is_object()) {
    ADD_FAILURE() << "no answer to: " << body << "\nexit status "
                  << app.wait_exit(std::chrono::milliseconds(500)).value_or(-1) << "\n"
                  << app.errors();
    return nlohmann::json::object();
  }
  return answer;
}

std::string outcome_of(AppProcess& app, const std::string& call) {
  return asked(app, "try { const v = await " + call +
                        "; return 'resolved: ' + JSON.stringify(v); }"
                        " catch (e) { return e.message; }")
      .value("value", std::string("(no answer)"));
}

int inner_height(AppProcess& app) {
  return asked(app, "return window.innerHeight;").value("value", -1);
}

constexpr const char* app_tree =
    "{dir: 'ltr', items: ["
    "{kind: 'submenu', id: 'product', text: 'Velmora Downloader', items: ["
    "  {kind: 'item', id: 'about', text: 'About _Velmora & <b>co</b>'},"
    "  {kind: 'predefined', item: 'Separator'}, {kind: 'predefined', item: 'Services'},"
    "  {kind: 'predefined', item: 'Separator'}, {kind: 'predefined', item: 'Quit'}]},"
    "{kind: 'submenu', id: 'file', text: 'File', items: ["
    "  {kind: 'item', id: 'new-download', text: 'New download', accelerator: 'CmdOrCtrl+N'},"
    "  {kind: 'item', id: 'export-downloads', text: 'Export', accelerator: 'CmdOrCtrl+E'},"
    "  {kind: 'predefined', item: 'CloseWindow'}]},"
    "{kind: 'submenu', id: 'edit', text: 'Edit', items: ["
    "  {kind: 'predefined', item: 'Undo'}, {kind: 'predefined', item: 'SelectAll'}]}]}";

// The menu and tray cases talk to one running program, started with no
// tray host on the bus; each case's watchers are gone when it ends.
class TrayMenuDisplay : public SharedProgramTest {};

TEST_F(TrayMenuDisplay, TheMenuBarIsBuiltAboveThePageAndABadTreeKeepsIt) {
  AppProcess& app = shared_app();
  // The window's view is 800 px high; the bar takes its height from it.
  EXPECT_EQ(
      outcome_of(app, std::string("__VELMORA__.invoke('menu:set_tree', {tree: ") + app_tree + "})"),
      "resolved: null");
  ASSERT_TRUE(eventually([&] { return inner_height(app) < 800; }, 5s));
  const int with_bar = inner_height(app);
  EXPECT_GT(with_bar, 700);

  EXPECT_EQ(
      outcome_of(app,
                 "__VELMORA__.invoke('menu:set_tree', {tree: {dir: 'ltr', items: ["
                 "{kind: 'item', id: 'a', text: 'A'}, {kind: 'item', id: 'a', text: 'B'}]}})"),
      "menu tree: the id \"a\" is used twice");
  EXPECT_EQ(inner_height(app), with_bar);  // the previous bar stays

  // Rebuilt, in Arabic's direction, it takes the same place.
  EXPECT_EQ(outcome_of(app, std::string("__VELMORA__.invoke('menu:set_tree', {tree: ") +
                                std::string(app_tree).replace(7, 3, "rtl") + "})"),
            "resolved: null");
  EXPECT_TRUE(eventually([&] { return inner_height(app) == with_bar; }, 5s));
  // Each language or queue change rebuilds the bar; the old one's accelerator
  // labels must not outlive what they watch.
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(outcome_of(app, std::string("__VELMORA__.invoke('menu:set_tree', {tree: ") +
                                  app_tree + "})"),
              "resolved: null");
  }
  EXPECT_EQ(outcome_of(app, "__VELMORA__.invoke('menu:new', {})"),
            "Command menu:new not supported");
}

TEST_F(TrayMenuDisplay, TheTrayIsMadeWithoutAHostAndFoundAgainById) {
  AppProcess& app = shared_app();
  const std::string tray_call =
      std::string("__VELMORA__.invoke('tray:set_tree', {id: 'display-test-tray', icon: '") +
      tiny_png +
      "', tooltip: 'Velmora Downloader – download manager', tree: {dir: 'ltr', items: ["
      "{kind: 'item', id: 'show-window', text: 'Show Velmora Downloader'},"
      "{kind: 'predefined', item: 'Separator'},"
      "{kind: 'item', id: 'quit', text: 'Quit', accelerator: 'CmdOrCtrl+Q'}]}})";
  // An id of its own: the page makes its "velmora-tray" when it starts.
  EXPECT_EQ(outcome_of(app, tray_call), "resolved: {\"existed\":false}");
  // A reload of the page finds it again.
  EXPECT_EQ(outcome_of(app, tray_call), "resolved: {\"existed\":true}");
  EXPECT_EQ(outcome_of(app,
                       "__VELMORA__.invoke('tray:set_tree', {id: 'other', icon: btoa('not a png'),"
                       " tooltip: 't', tree: {dir: 'ltr', items: []}})"),
            "tray: the icon is not a PNG image");
  EXPECT_TRUE(std::filesystem::exists(shared_home().path() / "runtime" / "velmora"));
  EXPECT_EQ(outcome_of(app, "__VELMORA__.invoke('tray:host_present')"), "resolved: false");
}

// The host's presence is watched live: a watcher that appears with a host
// registered counts, and its departure is seen too.
TEST_F(TrayMenuDisplay, HostPresenceFollowsTheWatcherOnTheBus) {
  AppProcess& app = shared_app();
  const auto present = [&] {
    return outcome_of(app, "__VELMORA__.invoke('tray:host_present')") == "resolved: true";
  };
  EXPECT_FALSE(present());
  {
    StatusNotifierWatcherStub watcher(true);
    ASSERT_TRUE(watcher.wait_owned());
    EXPECT_TRUE(eventually(present, 10s));
  }
  EXPECT_TRUE(eventually([&] { return !present(); }, 10s));
  {
    StatusNotifierWatcherStub watcher(false);
    ASSERT_TRUE(watcher.wait_owned());
    // Once the program has asked this watcher, its answer is what it holds.
    eventually([&] { return watcher.host_questions() > 0; }, 10s);
    EXPECT_FALSE(present());
  }
}

}  // namespace
}  // namespace velmora::testkit
