// The real window in English, French and Arabic, light and dark, with a
// list that holds a download in each state and two queues of the user's
// own: the main view with the menu bar's Edit menu open, the settings and
// the new-download dialog. Each view
// is saved for people to look at, and the page's own text checks run again
// in WebKit, the engine that ships: the document's direction, no text shown
// as a raw dictionary key, no label cut off.

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/menu_bar_input.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"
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
    EXPECT_EQ(faults.value("clipped", json::array()), json::array()) << name << ": clipped";
    EXPECT_FALSE(faults.contains("error")) << name << ": " << faults.dump();
  }

 private:
  AppProcess& app_;
  std::string language_;
  std::string theme_;
};

TEST(E2eScreenshots, MainViewSettingsAndNewDownloadInEachLanguageAndTheme) {
  ASSERT_FALSE(source_root().empty());
  TestServer server;
  server.serve("/annual-report-2026.pdf", {.body = Body::generated(420'000, 1)});
  server.serve("/holiday-photos.zip", {.body = Body::generated(2'600'000, 2)});
  server.serve("/debian-12-netinst.iso",
               {.body = Body::generated(90'000'000, 3), .bytes_per_second = 60'000});
  server.serve("/conference-keynote.mp4",
               {.body = Body::generated(90'000'000, 4), .bytes_per_second = 30'000});
  server.serve("/season-finale.mkv", {.body = Body::generated(180'000'000, 5)});
  // "/setup-tool.exe" is not served: it fails with 404.
  TempHome home;
  const auto folder = home.path() / "Downloads";
  std::filesystem::create_directories(folder);
  // A desktop's download folder, so the default destination is a real one.
  std::ofstream(home.path() / "config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  ASSERT_TRUE(eventually([&] { return element_centre(app, "header").has_value(); }, 30s));

  // Two queues of the user's own; the paused download waits in one.
  ASSERT_EQ(page_text(app, "document.documentElement.lang"), "en");
  ASSERT_TRUE(create_queue_as_user(app, "en", "Nightly"));
  ASSERT_TRUE(create_queue_as_user(app, "en", "Weekend"));
  const std::string nightly =
      page_text(app,
                "JSON.parse(localStorage.getItem('velmora-queues')).state.queues"
                ".find(([, q]) => q.name === 'Nightly')?.[0]");

  const auto report = added(app, server.url("/annual-report-2026.pdf"), folder);
  const auto photos = added(app, server.url("/holiday-photos.zip"), folder);
  const auto iso = added(app, server.url("/debian-12-netinst.iso"), folder);
  const auto failing = added(app, server.url("/setup-tool.exe"), folder);
  const auto keynote = added(app, server.url("/conference-keynote.mp4"), folder);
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

  std::string shown = page_text(app, "document.documentElement.lang");
  for (const std::string language : {"en", "fr", "ar"}) {
    if (shown != language) ASSERT_TRUE(choose_language(app, shown, language)) << language;
    shown = language;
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
      // The probe names the file.
      EXPECT_TRUE(eventually(
          [&] {
            return page_text(app,
                             "[...document.querySelectorAll('[role=dialog] *')].some((e) => "
                             "e.children.length === 0 && e.textContent.trim() === "
                             "'season-finale.mkv')") == "true";
          },
          30s));
      looks.keep("new-download");
      // The probed size reads number first, as "171.66 MB", in every direction.
      EXPECT_EQ(
          page_text(app,
                    "(() => { const t = document.querySelector('[data-file-size]').firstChild;"
                    " const at = (i) => { const r = document.createRange();"
                    "   r.setStart(t, i); r.setEnd(t, i + 1);"
                    "   return r.getBoundingClientRect().left; };"
                    " return at(0) < at(t.length - 1); })()"),
          "true")
          << language;
      ASSERT_TRUE(press_keys(app, "Escape"));
      ASSERT_TRUE(eventually([&] { return !dialog_open(app); }, 20s));
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
