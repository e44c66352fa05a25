// Quitting from the tray's menu and starting again: the list, the status
// filter and the sort the user chose come back, and what the page wrote to
// local storage just before the quit survives.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/status_notifier_stub.hpp"
#include "tests/display/tray_item_client.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// The English label of the tray's "quit" item.
constexpr const char* quit_item = "Quit Velmora Downloader";

std::string page_text(AppProcess& app, const std::string& expression) {
  return app.eval("return String(" + expression + ");").value("value", std::string());
}

// The file names of the rows, top to bottom.
std::string shown_rows(AppProcess& app) {
  return page_text(app,
                   "[...document.querySelectorAll('[data-download-item] [data-filename]')]"
                   ".map((e) => e.textContent.trim()).join(',')");
}

std::string trigger_text(AppProcess& app, const std::string& which) {
  return page_text(
      app, "document.querySelector('[data-filter-select=" + which + "]')?.textContent.trim()");
}

// Opens the select and clicks the option that reads `text`, as a user does.
void choose(AppProcess& app, const std::string& which, const std::string& text) {
  // An open list takes the page's clicks until it has gone.
  ASSERT_TRUE(eventually(
      [&] { return page_text(app, "document.querySelector('[role=listbox]')") == "null"; }, 20s));
  app.settle();
  // The first press after a select list closed is sometimes lost (seen on
  // a loaded machine); a user presses again.
  const auto listed = [&] {
    return page_text(app, "document.querySelector('[role=listbox]') !== null") == "true";
  };
  for (int attempt = 0; attempt < 3 && !listed(); ++attempt) {
    ASSERT_TRUE(click_element(app, "[data-filter-select=" + which + "]"));
    eventually(listed, 5s);
  }
  ASSERT_TRUE(listed()) << which;
  const std::string mark =
      "const option = [...document.querySelectorAll('[role=option]')]"
      "  .find((e) => e.textContent.trim() === " +
      nlohmann::json(text).dump() +
      ");"
      "if (!option) return false;"
      "option.setAttribute('data-e2e-choice', '');"
      "return true;";
  ASSERT_TRUE(eventually([&] { return app.eval(mark).value("value", false); }, 20s))
      << text << " among "
      << page_text(app,
                   "[...document.querySelectorAll('[role=option]')].map((e) => "
                   "e.textContent).join('|')");
  app.settle();
  ASSERT_TRUE(click_element(app, "[data-e2e-choice]"));
  ASSERT_TRUE(eventually([&] { return trigger_text(app, which) == text; }, 20s))
      << trigger_text(app, which);
}

bool all_completed(AppProcess& app) {
  return app
      .eval(
          "const all = await __VELMORA__.invoke('get_downloads');"
          "return all.length === 3 && all.every((d) => d.status === 'completed');")
      .value("value", false);
}

TEST(E2eRelaunch, TheListFilterSortAndStorageComeBackAfterQuittingFromTheTray) {
  TestServer server;
  // Added in an order that neither name order nor its reverse matches.
  const std::vector<std::pair<std::string, std::uint64_t>> files = {
      {"bravo.bin", 30'000}, {"charlie.bin", 10'000}, {"alpha.bin", 20'000}};
  for (const auto& [name, size] : files) {
    server.serve("/" + name, {.body = Body::generated(size)});
  }
  StatusNotifierWatcherStub watcher(true);
  ASSERT_TRUE(watcher.wait_owned());
  TempHome home;
  const auto destination = home.path() / "downloads";
  std::filesystem::create_directories(destination);
  {
    AppProcess first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.errors();
    ASSERT_TRUE(eventually([&] { return element_centre(first, "main").has_value(); }, 30s));
    const auto item = wait_for_tray_item(watcher);
    ASSERT_TRUE(item) << first.errors();
    for (const auto& [name, size] : files) {
      const auto added = first.request({{"op", "add_download"},
                                        {"url", server.url("/" + name)},
                                        {"destination", destination.string()}});
      ASSERT_EQ(added.value("ok", false), true) << added.dump();
    }
    ASSERT_TRUE(eventually([&] { return all_completed(first); }, 60s))
        << first
               .eval(
                   "return (await __VELMORA__.invoke('get_downloads'))"
                   ".map((d) => [d.filename, d.status, d.error]);")
               .dump()
        << first.output() << first.errors();
    ASSERT_TRUE(eventually(
        [&] {
          return page_text(first, "document.querySelectorAll('[data-download-item]').length") ==
                 "3";
        },
        30s));

    choose(first, "status", "Completed");
    choose(first, "sort", "Name");
    // The same lost first press as in `choose`: the user presses again.
    first.settle();
    for (int attempt = 0; attempt < 3 && element_centre(first, "[data-sort-order=desc]");
         ++attempt) {
      ASSERT_TRUE(click_element(first, "[data-sort-order=desc]"));
      eventually([&] { return !element_centre(first, "[data-sort-order=desc]"); }, 5s);
    }
    ASSERT_TRUE(
        eventually([&] { return shown_rows(first) == "alpha.bin,bravo.bin,charlie.bin"; }, 20s))
        << shown_rows(first);
    first.eval("localStorage.setItem('velmora-e2e-relaunch', 'kept'); return true;");
    EXPECT_TRUE(first.snapshot(screenshot_dir() / "relaunch-before-quit.png").value("ok", false));

    std::string error;
    ASSERT_TRUE(click_tray_menu_item(*item, quit_item, &error))
        << error << "\nmenu: " << testing::PrintToString(tray_menu_labels(*item));
    ASSERT_EQ(first.wait_exit(20s), 0) << first.errors();
  }

  AppProcess second(home, {});
  ASSERT_TRUE(second.wait_ready()) << second.errors();
  EXPECT_TRUE(
      eventually([&] { return shown_rows(second) == "alpha.bin,bravo.bin,charlie.bin"; }, 30s))
      << shown_rows(second);
  EXPECT_EQ(trigger_text(second, "status"), "Completed");
  EXPECT_EQ(trigger_text(second, "sort"), "Name");
  EXPECT_EQ(page_text(second, "document.querySelector('[data-sort-order]')?.dataset.sortOrder"),
            "asc");
  EXPECT_EQ(second.eval("return localStorage.getItem('velmora-e2e-relaunch');")["value"], "kept");
  EXPECT_TRUE(second.snapshot(screenshot_dir() / "relaunch-after-restart.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
