// The menu bar and the tray menu of the real program as a user meets them:
// their entries in English, rebuilt in French when the header's language
// picker switches the page, with no English left in French or Arabic, laid
// out right to left in Arabic, and drawn dark when the page is. The menu
// bar is read from GTK through the test control; the tray as a panel reads
// it, over com.canonical.dbusmenu.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/dbusmenu_reader.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/menu_bar_input.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"
#include "tests/display/shared_program.hpp"
#include "tests/display/status_notifier_stub.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/display/x11_window_manager.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* product_name = "Velmora Downloader";

std::vector<std::string> labels_of(const json& shell) {
  std::vector<std::string> labels;
  for (auto& item : shell.value("items", json::array())) {
    labels.push_back(item.value("separator", false) ? "---" : item.value("label", std::string()));
  }
  return labels;
}

std::vector<std::string> tray_labels(const json& entries) {
  std::vector<std::string> labels;
  for (auto& entry : entries) {
    if (!entry.value("visible", true)) continue;
    labels.push_back(entry.value("separator", false) ? "---" : entry.value("label", std::string()));
  }
  return labels;
}

// The top-level entries a user sees in `language`, in order.
std::vector<std::string> bar_titles(const std::string& language) {
  return {product_name,
          dictionary_text(language, "appMenu.file"),
          dictionary_text(language, "appMenu.edit"),
          dictionary_text(language, "menu.queues"),
          dictionary_text(language, "appMenu.view"),
          dictionary_text(language, "appMenu.window"),
          dictionary_text(language, "appMenu.help")};
}

std::vector<std::string> queue_entries(const std::string& language,
                                       const std::vector<std::string>& queues) {
  std::vector<std::string> entries{dictionary_text(language, "appMenu.manageQueues"), "---"};
  for (auto& name : queues) {
    // The built-in queue by the name the sidebar gives it in this language.
    const std::string shown =
        name == "Default" ? dictionary_text(language, "defaultNames.queue") : name;
    entries.push_back(dictionary_text(language, "appMenu.startQueue", {{"name", shown}}));
  }
  return entries;
}

std::vector<std::string> tray_entries(const std::string& language) {
  return {dictionary_text(language, "menu.newDownload"),
          dictionary_text(language, "contextMenu.batchImport"),
          "---",
          dictionary_text(language, "tray.showWindow"),
          "---",
          dictionary_text(language, "settings.title"),
          "---",
          dictionary_text(language, "tray.quit")};
}

bool bar_reads(AppProcess& app, const std::string& language,
               const std::vector<std::string>& queues) {
  const auto bar = menu_bar(app);
  if (!bar.value("found", false) || labels_of(bar) != bar_titles(language)) return false;
  return labels_of(bar["items"][3]["submenu"]) == queue_entries(language, queues);
}

bool tray_reads(AppProcess& app, const std::string& language) {
  const auto tray = read_tray_menu(app.pid(), "velmora-tray");
  return tray && tray_labels(*tray) == tray_entries(language);
}

// Opens the Queues menu with a click on its title, as a user does, and keeps
// a picture of it; Escape closes it again.
void shoot_queues_menu(AppProcess& app, const std::string& name) {
  ASSERT_TRUE(open_bar_menu(app, 3)) << menu_bar(app).dump(2);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / name).value("ok", false));
  EXPECT_TRUE(close_bar_menu(app, 3));
}

void add_texts_alike(const json& english, const json& other, std::set<std::string>& kept) {
  for (auto& [key, value] : english.items()) {
    if (!other.contains(key)) continue;
    if (value.is_string() && other[key] == value) kept.insert(value.get<std::string>());
    if (value.is_object()) add_texts_alike(value, other[key], kept);
  }
}

// Every text both `language` and English give the same (a name, a word
// the two share), plus the product's name.
std::set<std::string> texts_kept_from_english(const std::string& language) {
  std::set<std::string> kept{product_name};
  add_texts_alike(dictionary("en"), dictionary(language), kept);
  return kept;
}

// Each label of the bar and the tray that reads as its English counterpart,
// although the dictionaries translate it: "<English> (entry n)".
std::vector<std::string> english_left(const std::vector<std::string>& english,
                                      const std::vector<std::string>& shown,
                                      const std::string& language) {
  const auto kept = texts_kept_from_english(language);
  std::vector<std::string> left;
  if (shown.size() != english.size()) return {"the menus differ in length from English"};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool marker = shown[i].rfind("---", 0) == 0;  // a separator, or the tray's start
    if (shown[i] == english[i] && !marker && kept.count(shown[i]) == 0) {
      left.push_back(shown[i] + " (entry " + std::to_string(i) + ")");
    }
  }
  return left;
}

std::vector<std::string> every_menu_label(AppProcess& app) {
  auto labels = every_label(menu_bar(app));
  labels.push_back("--- tray ---");
  for (auto& label : tray_labels(read_tray_menu(app.pid(), "velmora-tray").value_or(json())))
    labels.push_back(std::move(label));
  return labels;
}

// One program for both menu cases, started with a tray host on the bus so
// the tray menu is there to read. The language case ends in English and
// the theme case touches no language.
class E2eMenus : public SharedProgramTest {
 public:
  static void SetUpTestSuite() {
    watcher_ = std::make_unique<StatusNotifierWatcherStub>(true);
    watcher_->wait_owned();
    start_program();
  }
  static void TearDownTestSuite() {
    end_program();
    watcher_.reset();
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(watcher_->wait_owned());
    SharedProgramTest::SetUp();
  }

  static std::unique_ptr<StatusNotifierWatcherStub> watcher_;
};

std::unique_ptr<StatusNotifierWatcherStub> E2eMenus::watcher_;

TEST_F(E2eMenus, BothMenusFollowThePagesLanguage) {
  ASSERT_FALSE(source_root().empty());
  AppProcess& app = shared_app();

  // English: seven menus, the Queues menu offering the built-in queue.
  ASSERT_TRUE(eventually([&] { return bar_reads(app, "en", {"Default"}); }, 30s))
      << menu_bar(app).dump(2);
  EXPECT_EQ(bar_titles("en"), (std::vector<std::string>{product_name, "File", "Edit", "Queues",
                                                        "View", "Window", "Help"}));
  EXPECT_EQ(queue_entries("en", {"Default"}).back(), "Start: Default");
  auto bar = menu_bar(app);
  EXPECT_EQ(bar["dir"], "ltr");
  const auto& start_default = bar["items"][3]["submenu"]["items"][2];
  EXPECT_TRUE(start_default["sensitive"].get<bool>());
  // Ctrl+B is bound on the bar, so its label shows it.
  EXPECT_FALSE(bar["items"][4]["submenu"]["items"][0]["accelerator"].is_null()) << bar.dump(2);
  EXPECT_TRUE(eventually(
      [&] {
        bar = menu_bar(app);
        return bar["items"][0].contains("x") &&
               bar["items"][0]["x"].get<int>() < bar["items"][6]["x"].get<int>();
      },
      30s))
      << bar.dump(2);
  ASSERT_TRUE(eventually([&] { return tray_reads(app, "en"); }, 30s))
      << read_tray_menu(app.pid(), "velmora-tray").value_or(json()).dump(2);
  // A queue the user adds is offered at once.
  ASSERT_TRUE(create_queue_as_user(app, "en", "Nightly"));
  const std::vector<std::string> queues{"Default", "Nightly"};
  EXPECT_TRUE(eventually([&] { return bar_reads(app, "en", queues); }, 30s))
      << menu_bar(app).dump(2);
  shoot_queues_menu(app, "menus-queues-en.png");
  ASSERT_TRUE(eventually([&] { return tray_reads(app, "en"); }, 30s));
  const auto english = every_menu_label(app);

  // French, chosen in the header: both menus are rebuilt in it; the first
  // menu keeps the product's name.
  ASSERT_TRUE(choose_language(app, "en", "fr")) << app.errors();
  EXPECT_TRUE(eventually([&] { return bar_reads(app, "fr", queues); }, 30s))
      << menu_bar(app).dump(2);
  EXPECT_TRUE(eventually([&] { return tray_reads(app, "fr"); }, 30s))
      << read_tray_menu(app.pid(), "velmora-tray").value_or(json()).dump(2);
  EXPECT_EQ(menu_bar(app)["dir"], "ltr");
  EXPECT_EQ(english_left(english, every_menu_label(app), "fr"), std::vector<std::string>{});
  shoot_queues_menu(app, "menus-queues-fr.png");

  // Arabic: the bar and its menus run right to left, the product's menu
  // at the right-hand end.
  ASSERT_TRUE(choose_language(app, "fr", "ar")) << app.errors();
  EXPECT_TRUE(eventually([&] { return bar_reads(app, "ar", queues); }, 30s))
      << menu_bar(app).dump(2);
  EXPECT_TRUE(eventually([&] { return tray_reads(app, "ar"); }, 30s))
      << read_tray_menu(app.pid(), "velmora-tray").value_or(json()).dump(2);
  ASSERT_TRUE(eventually(
      [&] {
        const auto rtl = menu_bar(app);
        return rtl["dir"] == "rtl" && rtl["items"][3]["submenu"]["dir"] == "rtl" &&
               rtl["items"][0].contains("x") &&
               rtl["items"][0]["x"].get<int>() > rtl["items"][6]["x"].get<int>();
      },
      30s))
      << menu_bar(app).dump(2);
  EXPECT_EQ(english_left(english, every_menu_label(app), "ar"), std::vector<std::string>{});
  shoot_queues_menu(app, "menus-queues-ar.png");

  // Back to English, the bar runs left to right again.
  ASSERT_TRUE(choose_language(app, "ar", "en")) << app.errors();
  EXPECT_TRUE(eventually(
      [&] {
        const auto ltr = menu_bar(app);
        return bar_reads(app, "en", queues) && ltr["dir"] == "ltr" &&
               ltr["items"][0]["x"].get<int>() < ltr["items"][6]["x"].get<int>();
      },
      30s))
      << menu_bar(app).dump(2);
}

// Keys in the real window go where the user looks. Review gives the focus
// to the review list (left on the button, whose place Add takes, the next
// Space added the batch). Ctrl+N, which GTK leaves to the page, pressed
// twice over the review, waits its turn as File → New download does and
// opens New download, empty, once the review closes, and once only.
TEST_F(E2eMenus, ReviewFocusesItsListAndCtrlNWaitsBehindIt) {
  AppProcess& app = shared_app();
  const auto shown = [&](const std::string& dialog) {
    return page_value(app, "!!document.querySelector('[data-dialog=\"" + dialog + "\"]')") == true;
  };
  ASSERT_TRUE(press_keys(app, "ctrl+shift+i"));
  ASSERT_TRUE(eventually([&] { return element_centre(app, "#batchLinks").has_value(); }, 20s));
  ASSERT_TRUE(click_element(app, "#batchLinks"));
  ASSERT_TRUE(type_text(app, "https://127.0.0.1:1/a.zip https://127.0.0.1:1/b.zip"));
  // From the links to Review by keys, as a keyboard user goes: Tab past Cancel.
  ASSERT_TRUE(press_keys(app, "Tab"));
  ASSERT_TRUE(press_keys(app, "Tab"));
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app,
                          "document.activeElement?.textContent === 'Review' && "
                          "!document.activeElement.hasAttribute('data-settling')") == true;
      },
      20s));
  ASSERT_TRUE(press_keys(app, "Return"));
  EXPECT_TRUE(eventually(
      [&] {
        return page_value(
                   app, "document.activeElement?.hasAttribute('data-batch-list') === true") == true;
      },
      20s))
      << page_value(app,
                    "[!!document.querySelector('[data-batch-list]'), "
                    "document.activeElement?.outerHTML.slice(0, 300)]")
             .dump();
  page_value(app,
             "(() => { window.__keysSeen = 0; addEventListener('keydown', (e) => {"
             "if (e.key === 'n') window.__keysSeen += 1; }, true); return true; })()");
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually([&] { return page_value(app, "window.__keysSeen") == 2; }, 20s));
  EXPECT_FALSE(shown("new-download"));
  EXPECT_TRUE(shown("batch-import"));
  ASSERT_TRUE(press_keys(app, "Escape"));
  ASSERT_TRUE(eventually([&] { return shown("new-download") && !shown("batch-import"); }, 20s));
  EXPECT_EQ(page_value(app, "document.querySelector('#newDownloadUrl')?.value"), "");
  ASSERT_TRUE(press_keys(app, "Escape"));
  ASSERT_TRUE(eventually([&] { return !shown("new-download"); }, 20s));
  // A second one would open in the turn after the closing, drawn in a frame.
  app.eval(
      "await new Promise((r) => setTimeout(() => requestAnimationFrame(() => "
      "requestAnimationFrame(r)), 0)); return true;");
  EXPECT_FALSE(shown("new-download"));
}

// GTK draws the menus dark while the page is dark; "system" gives them back
// the desktop's look (light on the test display) and the page follows it,
// rather than keeping the dark it asked the menus for.
TEST_F(E2eMenus, TheMenusFollowThePagesTheme) {
  AppProcess& app = shared_app();
  ASSERT_TRUE(eventually([&] { return menu_bar(app).value("found", false); }, 30s));
  EXPECT_FALSE(menu_bar(app).value("dark", true));
  ASSERT_TRUE(choose_theme(app, "en", "dark"));
  EXPECT_TRUE(eventually([&] { return menu_bar(app).value("dark", false); }, 20s));
  ASSERT_TRUE(open_bar_menu(app, 2)) << menu_bar(app).dump(2);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "menus-edit-en-dark.png").value("ok", false));
  EXPECT_TRUE(close_bar_menu(app, 2));
  ASSERT_TRUE(choose_theme(app, "en", "system"));
  EXPECT_TRUE(eventually([&] { return !menu_bar(app).value("dark", true); }, 20s));
  EXPECT_TRUE(eventually(
      [&] { return page_text(app, "document.documentElement.className") == "light"; }, 20s));
  ASSERT_TRUE(choose_theme(app, "en", "dark"));
  ASSERT_TRUE(choose_theme(app, "en", "light"));
  EXPECT_TRUE(eventually([&] { return !menu_bar(app).value("dark", true); }, 20s));
}

// A settings save, and a language switch (the page then sends both menus
// again), leave GTK nothing to complain about.
TEST_F(E2eMenus, SavingTheSettingsAndRebuildingTheMenusLeaveNoGtkCritical) {
  AppProcess& app = shared_app();
  ASSERT_TRUE(eventually([&] { return tray_reads(app, "en"); }, 30s));
  const auto criticals = [&] {
    const std::string text = app.errors();
    int count = 0;
    for (auto at = text.find("Gtk-CRITICAL"); at != std::string::npos;
         at = text.find("Gtk-CRITICAL", at + 1)) {
      ++count;
    }
    return count;
  };
  const int before = criticals();
  for (int save = 0; save < 2; ++save) {
    // A change to save: the notifications' sound, switched each time.
    ASSERT_TRUE(switch_notification_sound(app));
    app.settle();
    ASSERT_TRUE(click_button_text(app, "[data-testid=settings-footer]", "Save"));
    ASSERT_TRUE(eventually(
        [&] {
          return page_value(app, "!document.querySelector('[data-testid=settings-dialog]')") ==
                 true;
        },
        60s));
    ASSERT_TRUE(eventually([&] { return tray_reads(app, "en"); }, 30s));
  }
  ASSERT_TRUE(choose_language(app, "en", "fr")) << app.errors();
  EXPECT_TRUE(eventually([&] { return tray_reads(app, "fr"); }, 30s));
  ASSERT_TRUE(choose_language(app, "fr", "en")) << app.errors();
  EXPECT_TRUE(eventually([&] { return tray_reads(app, "en"); }, 30s));
  app.settle();
  EXPECT_EQ(criticals(), before) << app.errors();
}

// A tooltip leaves when its button is pressed and stays away while the
// pointer rests over what the press opened (here the settings dialog,
// whose actions it would otherwise cover), and when that dialog closes.
TEST_F(E2eMenus, ATooltipLeavesAtAPressAndStaysAwayWhileThePointerRests) {
  AppProcess& app = shared_app();
  const auto state = app.state();
  ASSERT_TRUE(state["xid"].is_number());
  const auto xid = state["xid"].get<std::uint64_t>();
  const std::string settings_button = "[data-header-bar] > div > button:last-child";
  ASSERT_TRUE(eventually([&] { return element_centre(app, settings_button).has_value(); }, 30s));
  app.settle();
  const auto centre = element_centre(app, settings_button);
  ASSERT_TRUE(centre);
  x11_park_pointer();
  ASSERT_TRUE(eventually([&] { return x11_shown_popups().empty(); }, 10s));
  x11_focus(xid);
  x11_move(xid, centre->first, centre->second);
  ASSERT_TRUE(eventually([&] { return !x11_shown_popups().empty(); }, 10s))
      << "no tooltip over the settings button";
  x11_click(xid, centre->first, centre->second);
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app, "!!document.querySelector('[data-testid=settings-dialog]')") == true;
      },
      30s));
  ASSERT_TRUE(eventually([&] { return x11_shown_popups().empty(); }, 5s)) << "the tooltip stayed";
  // GTK shows a tooltip half a second after it is asked: three times that
  // with the pointer at rest shows none coming back.
  const auto rest_until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < rest_until) {
    ASSERT_TRUE(x11_shown_popups().empty()) << "a tooltip came back over the dialog";
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(press_keys(app, "Escape"));
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app, "!document.querySelector('[data-testid=settings-dialog]')") == true;
      },
      30s));
  const auto closed_until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < closed_until) {
    ASSERT_TRUE(x11_shown_popups().empty()) << "a tooltip came back after the dialog closed";
    std::this_thread::sleep_for(100ms);
  }
  x11_park_pointer();
}

}  // namespace
}  // namespace velmora::testkit
