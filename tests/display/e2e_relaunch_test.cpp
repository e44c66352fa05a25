// Quitting from the tray's menu and starting again: the list, the status
// filter and the sort the user chose come back, and what the page wrote to
// local storage just before the quit survives. A download that ran when the
// program went away (quit from the menu bar, or killed) comes back as the
// engine holds it: paused, with no speed, and resumes to the exact file.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/status_notifier_stub.hpp"
#include "tests/display/tray_item_client.hpp"
#include "tests/display/x11_input.hpp"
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

// The product's menu, opened with a click on its title as a user does; its
// last entry is Quit, reached with the keyboard.
void quit_from_menu_bar(AppProcess& app) {
  const auto bar = app.request({{"op", "menu_bar"}});
  const auto& product = bar["items"][0];
  ASSERT_TRUE(product.contains("x")) << bar.dump(2);
  const auto xid = app.state()["xid"].get<std::uint64_t>();
  x11_focus(xid);
  x11_click(xid, product["x"].get<int>() + product["width"].get<int>() / 2,
            product["y"].get<int>() + product["height"].get<int>() / 2);
  ASSERT_TRUE(eventually(
      [&] {
        return app.request({{"op", "menu_bar"}})["items"][0]["submenu"]["items"][0].contains("x");
      },
      20s))
      << app.request({{"op", "menu_bar"}}).dump(2);
  x11_key("Up");
  x11_key("Return");
}

void kill_program(AppProcess& app) {
  ASSERT_EQ(::kill(app.pid(), SIGKILL), 0);
}

struct GoneCase {
  const char* name;
  void (*end)(AppProcess&);
  bool quits_cleanly;
};

TEST(E2eRelaunch, ADownloadThatRanReadsPausedAfterTheRestartAndResumesExactly) {
  const GoneCase cases[] = {{"quit-from-menu-bar", quit_from_menu_bar, true},
                            {"killed", kill_program, false}};
  for (const auto& gone : cases) {
    SCOPED_TRACE(gone.name);
    TestServer server;
    const Body body = Body::generated(16'000'000, 11);
    // Slow enough that no quit, however long a busy machine makes it, lets
    // the transfer finish before the program is gone.
    server.serve("/clip.bin", {.body = body, .bytes_per_second = 50'000});
    TempHome home;
    give_download_folder(home);
    const std::string name = "clip.bin";
    const std::string row = row_selector(name);
    std::filesystem::path folder;
    {
      AppProcess first(home, {});
      ASSERT_TRUE(wait_main_view(first)) << first.errors();
      ASSERT_TRUE(add_through_dialog(first, server.url("/clip.bin"), name, folder));
      ASSERT_TRUE(wait_row_status(first, name, "downloading", 60s)) << rows_text(first);
      // Running, as the user sees it: a speed in the row and in the footer.
      ASSERT_TRUE(eventually(
          [&] {
            return page_value(first, "!!document.querySelector(" +
                                         nlohmann::json(row + " [data-speed]").dump() + ")") ==
                   true;
          },
          30s))
          << rows_text(first);
      gone.end(first);
      const auto status = first.wait_exit(20s);
      ASSERT_TRUE(status) << first.errors();
      if (gone.quits_cleanly) {
        EXPECT_EQ(*status, 0) << first.errors();
      }
    }

    AppProcess second(home, {});
    ASSERT_TRUE(second.wait_ready()) << second.errors();
    EXPECT_TRUE(wait_row_status(second, name, "paused", 30s)) << rows_text(second);
    EXPECT_TRUE(eventually(
        [&] { return element_centre(second, row + " [data-primary-action=resume]").has_value(); },
        20s))
        << rows_text(second);
    EXPECT_EQ(page_value(second, "document.querySelectorAll(" +
                                     nlohmann::json(row + " [data-speed]").dump() + ").length"),
              0)
        << rows_text(second);
    EXPECT_EQ(page_value(second, "document.querySelector(" +
                                     nlohmann::json(row + " [data-info-line]").dump() +
                                     ")?.textContent.includes('remaining')"),
              false)
        << rows_text(second);
    EXPECT_EQ(page_value(second,
                         "document.querySelector('[data-section=network]')?.textContent.trim()."
                         "endsWith('0 B/s')"),
              true)
        << page_value(second, "document.querySelector('[data-section=network]')?.textContent")
               .dump();
    // Several seconds later nothing has moved: no event corrects a wrong view.
    watch_quietly(3s);
    EXPECT_EQ(row_status(second, name), "paused");
    EXPECT_TRUE(second
                    .snapshot(screenshot_dir() /
                              (std::string("relaunch-paused-after-") + gone.name + ".png"))
                    .value("ok", false));

    server.modify("/clip.bin", [](Resource& resource) { resource.bytes_per_second = 0; });
    ASSERT_TRUE(click_element(second, row + " [data-primary-action=resume]"));
    ASSERT_TRUE(wait_row_status(second, name, "completed", 90s))
        << rows_text(second) << second.errors();
    EXPECT_EQ(file_sha256_hex(folder / name), body.sha256_hex());
  }
}

}  // namespace
}  // namespace velmora::testkit
