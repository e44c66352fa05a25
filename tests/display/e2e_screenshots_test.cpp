// The real window in English, French and Arabic, light and dark, with a
// list that holds a download in each state, two scheduled queues of the
// user's own (one with a long Latin name), a long category name and a long
// file name: the main view (with the menu bar's Edit menu open), the
// settings, the new-download dialog and the batch review; then every dialog
// in the smallest window the program allows.
// Each view is saved for people to look at, and the page's own look checks
// run again in WebKit, the engine that ships: the document's direction, no
// text shown as a raw dictionary key, no text cut off (a name of the user's
// own only with its tooltip, and never below eight characters), no hint cut,
// figures reading left to right, dialog actions in reach.

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/menu_bar_input.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"
#include "tests/display/x11_window.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string js(const std::string& text) {
  return json(text).dump();
}

json invoke(AppProcess& app, const std::string& command, const json& args) {
  return app.eval("return await __VELMORA__.invoke(" + js(command) + ", " + args.dump() + ");");
}

std::string added(AppProcess& app, const std::string& url, const std::filesystem::path& folder) {
  const auto answer =
      app.request({{"op", "add_download"}, {"url", url}, {"destination", folder.string()}});
  EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  return answer.value("id", std::string());
}

// The row of download `id` shows `status` (the engine's name for it).
bool row_shows(AppProcess& app, const std::string& id, const std::string& status) {
  return page_text(app, "document.querySelector('[data-download-id=" + js(id) +
                            "] [data-status-badge]')?.dataset.statusBadge") == status;
}

bool dialog_open(AppProcess& app) {
  return page_text(app, "!!document.querySelector('[role=dialog]')") == "true";
}

constexpr const char* long_queue = "Nightly backups of the photo library";
constexpr const char* long_category = "Conference recordings and lectures";
constexpr const char* long_file =
    "conference-keynote-recording-with-questions-and-answers-2026.mp4";

// The program runs on UTC, so a schedule's start is known in advance.
AppProcess::Options on_utc() {
  AppProcess::Options options;
  options.environment = {{"TZ", "UTC"}};
  return options;
}

std::string queue_id(AppProcess& app, const std::string& name) {
  return page_text(app,
                   "JSON.parse(localStorage.getItem('velmora-queues')).state.queues"
                   ".find(([, q]) => q.name === " +
                       js(name) + ")?.[0]");
}

// A daily start an hour ago: the next one is about 23 hours away, the
// widest countdown the chip shows ("22h 59m").
void schedule_daily_start_an_hour_ago(AppProcess& app, const std::string& id) {
  const std::time_t hour_ago = std::time(nullptr) - 3600;
  std::tm utc{};
  gmtime_r(&hour_ago, &utc);
  char start[6];
  std::strftime(start, sizeof start, "%H:%M", &utc);
  const json schedule = {{"enabled", true},
                         {"start_time", start},
                         {"stop_time", nullptr},
                         {"days", {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}}};
  const auto answer =
      invoke(app, "update_queue", {{"id", id}, {"options", {{"schedule", schedule}}}});
  EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
}

// Clicks the last element that matches `selector`.
bool click_last(AppProcess& app, const std::string& selector) {
  page_text(app,
            "document.querySelector('[data-chosen-item]')?.removeAttribute('data-chosen-item')");
  const std::string last = "[...document.querySelectorAll(" + js(selector) + ")].at(-1)";
  if (page_text(app, "!!" + last) != "true") return false;
  page_text(app, last + ".setAttribute('data-chosen-item', '')");
  return click_element(app, "[data-chosen-item]");
}

constexpr const char* add_queue_row = "aside [data-section=queues] [role=button]";
constexpr const char* add_category_row = "aside [data-section=categories] [role=button]";

// The sidebar reads the schedules again every 30 seconds.
bool countdown_shown(AppProcess& app, const std::string& queue) {
  return eventually(
      [&] {
        return page_text(app, "!!document.querySelector('[data-queue-row=" + js(queue) +
                                  "] [data-countdown]')") == "true";
      },
      // A schedule set behind the page's back shows at its next 30 s reload,
      // a timer a loaded machine delays: seen past 90 s once.
      100s);
}

bool create_category_as_user(AppProcess& app, const std::string& name) {
  if (!click_last(app, add_category_row)) return false;
  if (!eventually([&] { return element_centre(app, "#category-name").has_value(); }, 20s)) {
    return false;
  }
  if (!type_text(app, name) || !press_keys(app, "Return")) return false;
  return eventually([&] { return !dialog_open(app); }, 20s);
}

// The batch import's review of one address, typed as a user does, once the
// entry shows its size.
bool batch_review(AppProcess& app, const std::string& url) {
  if (!press_keys(app, "ctrl+shift+i")) return false;
  if (!eventually([&] { return element_centre(app, "#batchLinks").has_value(); }, 20s)) {
    return false;
  }
  if (!click_element(app, "#batchLinks") || !type_at_a_persons_pace(app, url)) return false;
  if (!click_last(app, "[role=dialog] [data-dialog-actions] button")) return false;
  return eventually(
      [&] {
        return page_text(app, "!!document.querySelector('[role=dialog] [data-url] [dir=ltr]')") ==
               "true";
      },
      60s);
}

class Looks {
 public:
  Looks(AppProcess& app, std::string language, std::string theme)
      : app_(app), language_(std::move(language)), theme_(std::move(theme)) {}

  // Saves the window as `<view>-<language>-<theme>.png` and checks its texts.
  void keep(const std::string& view) {
    const std::string name = view + "-" + language_ + "-" + theme_;
    EXPECT_TRUE(app_.snapshot(screenshot_dir() / (name + ".png")).value("ok", false)) << name;
    const auto faults = visible_text_faults(app_);
    EXPECT_EQ(faults.value("dir", std::string()), language_ == "ar" ? "rtl" : "ltr") << name;
    EXPECT_EQ(faults.value("lang", std::string()), language_) << name;
    EXPECT_EQ(faults.value("raw", json::array()), json::array()) << name << ": raw keys";
    EXPECT_EQ(faults.value("clipped", json::array()), json::array()) << name << ": cut";
    EXPECT_EQ(faults.value("cramped", json::array()), json::array()) << name << ": cramped";
    EXPECT_EQ(faults.value("placeholders", json::array()), json::array()) << name << ": hints";
    EXPECT_EQ(faults.value("figures", json::array()), json::array()) << name << ": figures";
    EXPECT_EQ(faults.value("actions", json::array()), json::array()) << name << ": actions";
    EXPECT_EQ(faults.value("overlaps", json::array()), json::array()) << name << ": overlaps";
    EXPECT_EQ(faults.value("emptied", json::array()), json::array()) << name << ": emptied";
    EXPECT_EQ(faults.value("roomy", json::array()), json::array()) << name << ": cut beside room";
    EXPECT_EQ(faults.value("short", json::array()), json::array()) << name << ": short list";
    EXPECT_EQ(faults.value("danger", json::array()), json::array()) << name << ": danger";
    EXPECT_EQ(faults.value("digits", json::array()), json::array()) << name << ": digits";
    EXPECT_EQ(faults.value("units", json::array()), json::array()) << name << ": units";
    EXPECT_EQ(faults.value("covering", json::array()), json::array()) << name << ": covering";
    EXPECT_EQ(faults.value("sides", json::array()), json::array()) << name << ": sides";
    // The window itself whole on the screen: its actions in reach.
    const auto state = app_.state();
    if (state.is_object() && state["xid"].is_number()) {
      const auto facts = query_x11_window(state["xid"].get<std::uint64_t>());
      EXPECT_TRUE(facts && x11_window_on_screen(*facts)) << name << ": window off the screen";
    }
    EXPECT_FALSE(faults.contains("error")) << name << ": " << faults.dump();
  }

 private:
  AppProcess& app_;
  std::string language_;
  std::string theme_;
};

// The views of one language in both themes. Each language starts its own
// program, so the three run side by side where there are cores for them.
void main_view_settings_new_download_and_batch_review(const std::string& language) {
  ASSERT_FALSE(source_root().empty());
  TestServer server;
  server.serve("/annual-report-2026.pdf", {.body = Body::generated(420'000, 1)});
  server.serve("/holiday-photos.zip", {.body = Body::generated(2'600'000, 2)});
  server.serve("/debian-12-netinst.iso",
               {.body = Body::generated(90'000'000, 3), .bytes_per_second = 60'000});
  server.serve("/" + std::string(long_file),
               {.body = Body::generated(90'000'000, 4), .bytes_per_second = 30'000});
  server.serve("/season-finale.mkv", {.body = Body::generated(180'000'000, 5)});
  server.serve("/sample-100k.bin", {.body = Body::generated(100'000, 6)});
  // "/setup-tool.exe" is not served: it fails with 404.
  TempHome home;
  const auto folder = home.path() / "Downloads";
  std::filesystem::create_directories(folder);
  // A desktop's download folder, so the default destination is a real one.
  std::ofstream(home.path() / "config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  AppProcess app(home, on_utc());
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "header").has_value(); }, 30s));

  // Two scheduled queues of the user's own, one with a long Latin name
  // that the paused download waits in, and a long category name.
  ASSERT_EQ(page_text(app, "document.documentElement.lang"), "en");
  ASSERT_TRUE(create_queue_as_user(app, "en", long_queue));
  ASSERT_TRUE(create_queue_as_user(app, "en", "Weekend"));
  const std::string nightly = queue_id(app, long_queue);
  const std::string weekend = queue_id(app, "Weekend");
  schedule_daily_start_an_hour_ago(app, nightly);
  schedule_daily_start_an_hour_ago(app, weekend);
  ASSERT_TRUE(create_category_as_user(app, long_category));

  const auto report = added(app, server.url("/annual-report-2026.pdf"), folder);
  const auto photos = added(app, server.url("/holiday-photos.zip"), folder);
  const auto iso = added(app, server.url("/debian-12-netinst.iso"), folder);
  const auto failing = added(app, server.url("/setup-tool.exe"), folder);
  const auto keynote = added(app, server.url("/" + std::string(long_file)), folder);
  ASSERT_TRUE(eventually([&] { return row_shows(app, iso, "downloading"); }, 30s));
  const auto paused = invoke(app, "pause_download", {{"id", iso}});
  ASSERT_TRUE(paused.value("ok", false)) << paused.dump();
  const auto moved =
      invoke(app, "update_download", {{"id", iso}, {"updates", {{"queue_id", nightly}}}});
  ASSERT_TRUE(moved.value("ok", false)) << moved.dump();
  for (const auto& [id, status] :
       std::vector<std::pair<std::string, std::string>>{{report, "completed"},
                                                        {photos, "completed"},
                                                        {iso, "paused"},
                                                        {failing, "failed"},
                                                        {keynote, "downloading"}}) {
    EXPECT_TRUE(eventually([&] { return row_shows(app, id, status); }, 60s))
        << id << " never showed " << status;
  }

  for (const auto& id : {nightly, weekend}) EXPECT_TRUE(countdown_shown(app, id)) << id;

  const std::string shown = page_text(app, "document.documentElement.lang");
  if (shown != language) {
    ASSERT_TRUE(choose_language(app, shown, language)) << language;
  }
  for (const std::string theme : {"light", "dark"}) {
    ASSERT_TRUE(choose_theme(app, language, theme)) << language << " " << theme;
    Looks looks(app, language, theme);
    looks.keep("main");
    // The menu bar is GTK's: its menus read in the page's language and
    // its look follows the page's theme.
    EXPECT_TRUE(
        eventually([&] { return menu_bar(app).value("dark", false) == (theme == "dark"); }, 20s))
        << language << " " << theme;
    ASSERT_TRUE(open_bar_menu(app, 2)) << menu_bar(app).dump(2);
    EXPECT_TRUE(app.snapshot(screenshot_dir() / ("menu-edit-" + language + "-" + theme + ".png"))
                    .value("ok", false));
    EXPECT_TRUE(close_bar_menu(app, 2));
    // The engine's English error message reads from its start in every
    // direction of the page; only its end may be cut.
    EXPECT_EQ(page_text(app, "(() => { const e = document.querySelector('[data-download-id=" +
                                 js(failing) +
                                 "] [data-info-line] [title]');"
                                 " const r = document.createRange();"
                                 " r.setStart(e.firstChild, 0); r.setEnd(e.firstChild, 1);"
                                 " return r.getBoundingClientRect().left >= "
                                 "e.getBoundingClientRect().left - 1; })()"),
              "true")
        << language;

    ASSERT_TRUE(click_element(
        app, "header button[title=" + js(dictionary_text(language, "shell.settings")) + "]"));
    ASSERT_TRUE(eventually([&] { return dialog_open(app); }, 20s));
    looks.keep("settings");
    ASSERT_TRUE(press_keys(app, "Escape"));
    ASSERT_TRUE(eventually([&] { return !dialog_open(app); }, 20s));

    ASSERT_TRUE(press_keys(app, "ctrl+n"));
    ASSERT_TRUE(eventually([&] { return dialog_open(app); }, 20s));
    ASSERT_TRUE(eventually(
        [&] { return page_text(app, "document.activeElement?.tagName") == "INPUT"; }, 10s));
    ASSERT_TRUE(type_at_a_persons_pace(app, server.url("/season-finale.mkv")))
        << page_text(app, "document.activeElement.value");
    // The probe names the file (a name is drawn in two parts, its start and
    // the end that stays in sight, so the element holding both is looked for).
    EXPECT_TRUE(eventually(
        [&] {
          return page_text(app,
                           "[...document.querySelectorAll('[role=dialog] *')].some((e) => "
                           "e.textContent.trim() === 'season-finale.mkv')") == "true";
        },
        30s));
    looks.keep("new-download");
    // The probed size reads number first: "171.66 MB" left to right, and
    // with Arabic unit letters right to left, as Arabic reads.
    EXPECT_EQ(page_text(app,
                        "(() => { const t = document.querySelector('[data-file-size]').firstChild;"
                        " const at = (i) => { const r = document.createRange();"
                        "   r.setStart(t, i); r.setEnd(t, i + 1);"
                        "   const b = r.getBoundingClientRect(); return b.left + b.width / 2; };"
                        " const text = t.textContent;"
                        " const first = text.search(/[0-9]/);"
                        " const last = text.replace(/[\\u2066-\\u2069]+$/, '').length - 1;"
                        " return /[\\u0600-\\u06FF]/.test(text) ? at(first) > at(last)"
                        "   : at(first) < at(last); })()"),
              "true")
        << language;
    ASSERT_TRUE(press_keys(app, "Escape"));
    ASSERT_TRUE(eventually([&] { return !dialog_open(app); }, 20s));

    // Once per language: typing costs a minute on a loaded display.
    if (theme == "dark") {
      ASSERT_TRUE(batch_review(app, server.url("/sample-100k.bin")))
          << page_text(app, "document.activeElement.value");
      looks.keep("batch-review");
      ASSERT_TRUE(press_keys(app, "Escape"));
      ASSERT_TRUE(eventually([&] { return !dialog_open(app); }, 20s));
    }
  }
}

TEST(E2eScreenshots, MainViewSettingsNewDownloadAndBatchReviewInEnglish) {
  main_view_settings_new_download_and_batch_review("en");
}

TEST(E2eScreenshots, MainViewSettingsNewDownloadAndBatchReviewInFrench) {
  main_view_settings_new_download_and_batch_review("fr");
}

TEST(E2eScreenshots, MainViewSettingsNewDownloadAndBatchReviewInArabic) {
  main_view_settings_new_download_and_batch_review("ar");
}

// Opens one dialog as a person does; the page's language is given.
struct DialogOpener {
  const char* name;
  std::function<bool(AppProcess&, const std::string& language)> open;
};

// Right-clicks `row` and chooses the menu item that reads the text of `key`.
bool from_row_menu(AppProcess& app, const std::string& row, const std::string& language,
                   const std::string& key) {
  if (!click_element(app, row, 3)) return false;
  const std::string found =
      "[...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === " +
      js(dictionary_text(language, key)) + ")";
  if (!eventually([&] { return page_text(app, "!!" + found) == "true"; }, 20s)) return false;
  page_text(app,
            "document.querySelector('[data-chosen-item]')?.removeAttribute('data-chosen-item')");
  page_text(app, found + ".setAttribute('data-chosen-item', '')");
  return click_element(app, "[data-chosen-item]");
}

TEST(E2eScreenshots, EveryDialogKeepsItsActionsInTheSmallestWindow) {
  ASSERT_FALSE(source_root().empty());
  TestServer server;
  server.serve("/annual-report-2026.pdf", {.body = Body::generated(420'000, 1)});
  TempHome home;
  const auto folder = home.path() / "Downloads";
  std::filesystem::create_directories(folder);
  AppProcess app(home, on_utc());
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "header").has_value(); }, 30s));
  ASSERT_TRUE(create_queue_as_user(app, "en", long_queue));
  const std::string queue = queue_id(app, long_queue);
  schedule_daily_start_an_hour_ago(app, queue);
  const auto report = added(app, server.url("/annual-report-2026.pdf"), folder);
  ASSERT_TRUE(eventually([&] { return row_shows(app, report, "completed"); }, 60s));
  EXPECT_TRUE(countdown_shown(app, queue));

  // The smallest window the program allows.
  const auto xid = app.state().value("xid", std::uint64_t{0});
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(resize_x11_window(xid, 900, 600));
  ASSERT_TRUE(eventually([&] { return page_text(app, "innerWidth") == "900"; }, 20s))
      << page_text(app, "innerWidth");

  const std::string queue_row = "[data-queue-row=" + js(queue) + "]";
  const std::string report_row = "[data-download-id=" + js(report) + "]";
  const auto editor_with_schedule = [&](AppProcess& a, const std::string& language) {
    return from_row_menu(a, queue_row, language, "queues.editQueue") &&
           eventually([&] { return element_centre(a, "#queue-schedule").has_value(); }, 20s) &&
           (page_text(a, "document.querySelector('#queue-schedule').ariaChecked") == "true" ||
            click_element(a, "#queue-schedule")) &&
           eventually([&] { return element_centre(a, "[data-schedule-block]").has_value(); }, 20s);
  };
  const std::vector<DialogOpener> dialogs = {
      {"new-download", [](AppProcess& a, const std::string&) { return press_keys(a, "ctrl+n"); }},
      {"batch-import",
       [](AppProcess& a, const std::string&) { return press_keys(a, "ctrl+shift+i"); }},
      {"settings", [](AppProcess& a, const std::string&) { return press_keys(a, "ctrl+comma"); }},
      {"queue-manager", [](AppProcess& a, const std::string&) { return press_keys(a, "ctrl+j"); }},
      {"new-queue", [](AppProcess& a, const std::string&) { return click_last(a, add_queue_row); }},
      {"new-category",
       [](AppProcess& a, const std::string&) { return click_last(a, add_category_row); }},
      {"details",
       [&](AppProcess& a, const std::string& language) {
         return from_row_menu(a, report_row, language, "downloadItem.showInfo");
       }},
      {"remove",
       [&](AppProcess& a, const std::string& language) {
         return from_row_menu(a, report_row, language, "common.remove");
       }},
      {"language",
       [](AppProcess& a, const std::string& language) {
         return click_element(
             a, "header button[title=" + js(dictionary_text(language, "shell.language")) + "]");
       }},
  };

  std::string shown = "en";
  for (const std::string language : {"en", "fr", "ar"}) {
    if (shown != language) {
      ASSERT_TRUE(choose_language(app, shown, language)) << language;
    }
    shown = language;
    for (const std::string theme : {"light", "dark"}) {
      ASSERT_TRUE(choose_theme(app, language, theme)) << language << " " << theme;
      Looks looks(app, language, theme);
      looks.keep("main-900x600");
      ASSERT_TRUE(editor_with_schedule(app, language)) << language;
      app.settle();
      looks.keep("queue-editor-900x600");
      ASSERT_TRUE(press_keys(app, "Escape"));
      ASSERT_TRUE(eventually([&] { return !dialog_open(app); }, 20s));
      if (theme == "dark") continue;
      for (const auto& dialog : dialogs) {
        ASSERT_TRUE(dialog.open(app, language)) << dialog.name << " " << language;
        ASSERT_TRUE(eventually(
            [&] {
              return page_text(app,
                               "!!document.querySelector('[role=dialog], [role=alertdialog]')") ==
                     "true";
            },
            20s))
            << dialog.name;
        app.settle();
        looks.keep(std::string(dialog.name) + "-900x600");
        ASSERT_TRUE(press_keys(app, "Escape"));
        ASSERT_TRUE(eventually(
            [&] {
              return page_text(app,
                               "!!document.querySelector('[role=dialog], [role=alertdialog]')") ==
                     "false";
            },
            20s))
            << dialog.name;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
