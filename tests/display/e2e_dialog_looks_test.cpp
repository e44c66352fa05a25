// The settings dialog in the real window (WebKit), in English, French and
// Arabic, in a 1200×800 and a 900×600 window: on every tab
// the navigation stands beside the tab (mirrored right to left), the tab's
// title and Save are in the window and Save is what a click on it hits; the
// page's look check finds nothing. Each state is kept as a screenshot for
// the contact sheets made after the screen flows.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"
#include "tests/display/x11_window.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string js(const std::string& text) {
  return json(text).dump();
}

bool settings_open(AppProcess& app) {
  return page_text(app, "!!document.querySelector('[data-testid=settings-dialog]')") == "true";
}

bool animations_done(AppProcess& app) {
  return page_text(app,
                   "document.getAnimations().every((a) => a.playState !== 'running' || "
                   "a.effect?.getTiming().iterations === Infinity)") == "true";
}

struct WindowSize {
  const char* name;
  int width;
  int height;
};

TEST(E2eDialogLooks, SettingsTabsStandBesideTheNavigationWithSaveInReach) {
  ASSERT_FALSE(source_root().empty());
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "header").has_value(); }, 30s));
  const auto xid = app.state().value("xid", std::uint64_t{0});
  ASSERT_NE(xid, 0u);
  // The navigation's tabs, in its order.
  const std::vector<std::string> tabs = {"downloads",    "categories", "notifications",
                                         "appearance",   "extensions", "proxy",
                                         "saved-logins", "advanced",   "about"};

  std::string shown = "en";
  for (const std::string language : {"en", "fr", "ar"}) {
    if (shown != language) {
      ASSERT_TRUE(choose_language(app, shown, language)) << language;
    }
    shown = language;
    // The light theme only: geometry does not change with the colours, and the
    // page's checks keep both themes' screens.
    for (const std::string theme : {"light"}) {
      ASSERT_TRUE(choose_theme(app, language, theme)) << language << " " << theme;
      ASSERT_TRUE(press_keys(app, "ctrl+comma"));
      ASSERT_TRUE(eventually([&] { return settings_open(app); }, 20s));
      for (const WindowSize size : {WindowSize{"1200x800", 1200, 800}, {"900x600", 900, 600}}) {
        ASSERT_TRUE(resize_x11_window(xid, size.width, size.height));
        ASSERT_TRUE(eventually(
            [&] { return page_text(app, "innerWidth") == std::to_string(size.width); }, 20s));
        for (const auto& tab : tabs) {
          const std::string button = "[data-testid=settings-nav] [data-tab=" + js(tab) + "]";
          const std::string state = tab + "-" + size.name;
          ASSERT_TRUE(click_element(app, button)) << state;
          ASSERT_TRUE(eventually(
              [&] {
                return page_text(app, "document.querySelector(" + js(button) +
                                          ")?.getAttribute('aria-current')") == "page" &&
                       animations_done(app);
              },
              20s))
              << state;
          app.settle();
          const std::string name = "settings-" + state + "-" + language + "-" + theme;
          EXPECT_TRUE(app.snapshot(screenshot_dir() / (name + ".png")).value("ok", false));
          EXPECT_EQ(settings_layout_faults(app), json::array()) << name;
          const auto looks = visible_text_faults(app);
          for (const char* rule :
               {"actions", "overlaps", "emptied", "clipped", "units", "covering", "digits"}) {
            EXPECT_EQ(looks.value(rule, json::array()), json::array()) << name << ": " << rule;
          }
          EXPECT_FALSE(looks.contains("error")) << name << ": " << looks.dump();
        }
      }
      ASSERT_TRUE(press_keys(app, "Escape"));
      ASSERT_TRUE(eventually([&] { return !settings_open(app); }, 20s));
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
