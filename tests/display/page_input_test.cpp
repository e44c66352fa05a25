// Real key presses and clicks reach the page as a user's do.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

TEST(WindowDisplay, KeysAndClicksReachThePageAsAUsers) {
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "main").has_value(); }, 20s));

  // Ctrl+N opens the new-download dialog with the address field focused;
  // typing fills it.
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually(
      [&] { return page_text(app, "!!document.querySelector('[role=dialog]')") == "true"; }, 20s));
  ASSERT_TRUE(eventually(
      [&] { return page_text(app, "document.activeElement?.tagName") == "INPUT"; }, 10s));
  // As a person would: once the dialog has finished opening.
  app.settle();
  ASSERT_TRUE(type_at_a_persons_pace(app, "http://127.0.0.1:9/A_b?x=1&y=~"));
  EXPECT_TRUE(eventually(
      [&] {
        return page_text(app, "document.activeElement.value") == "http://127.0.0.1:9/A_b?x=1&y=~";
      },
      10s));
  ASSERT_TRUE(press_keys(app, "Escape"));
  EXPECT_TRUE(eventually(
      [&] { return page_text(app, "!!document.querySelector('[role=dialog]')") == "false"; }, 10s));

  // A click on the sidebar's toggle button hides the sidebar.
  ASSERT_TRUE(click_element(app, "header button"));
  EXPECT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('aside').getBoundingClientRect().width") ==
               "64";
      },
      10s));
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "window-sidebar-collapsed.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
