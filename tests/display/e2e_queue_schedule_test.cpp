// A queue with a weekly schedule and a finishing action, made and run
// through the sidebar and the queue editor as a user does: the countdown
// chip, the schedule switched off, and a run-command action carried out
// once when the queue's download completes.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

constexpr int day_seconds = 24 * 3600;

// A fixed offset from UTC that puts the program's local time near noon, so
// that "two hours later, today" never crosses midnight.
struct ProgramClock {
  int offset_minutes = 0;  // local time minus UTC

  // POSIX counts the offset the other way round: west of Greenwich is
  // positive ("XXX+05:30" is 5:30 behind UTC).
  std::string tz() const {
    const int posix = -offset_minutes;
    return fmt::format("VLM{}{:02}:{:02}", posix < 0 ? '-' : '+', std::abs(posix) / 60,
                       std::abs(posix) % 60);
  }
  // The program's local time of day now, in seconds.
  int local_seconds() const {
    const auto utc = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const long long local = utc + offset_minutes * 60LL;
    return static_cast<int>(((local % day_seconds) + day_seconds) % day_seconds);
  }
};

ProgramClock clock_near_noon() {
  const ProgramClock utc{};
  const int to_noon = 12 * 3600 - utc.local_seconds();  // within (-12 h, 12 h]
  // Half-hour steps, as real zones such as India's have.
  return {static_cast<int>(std::lround(to_noon / 1800.0)) * 30};
}

// A start time as the picker takes it: 12-hour clock and a period.
struct PickedTime {
  int hours12 = 12;
  int minutes = 0;
  std::string period;
  std::string label() const { return fmt::format("{}:{:02} {}", hours12, minutes, period); }
};

// The next whole minute plus two hours: a countdown of 7200 to 7259 s when
// saved, "2h 0m", and "1h 59m" for up to two minutes after.
PickedTime two_hours_after(const ProgramClock& clock) {
  const int minute = (clock.local_seconds() + 59) / 60 + 120;
  const int hours24 = minute / 60;
  return {hours24 % 12 == 0 ? 12 : hours24 % 12, minute % 60, hours24 >= 12 ? "PM" : "AM"};
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string queue_row(const std::string& id) {
  return "[data-queue-row=\"" + id + "\"]";
}

std::string chip_text(AppProcess& app, const std::string& id) {
  return page_text(app, "document.querySelector('" + queue_row(id) +
                            " span[title=\"Time until scheduled start\"]')?.textContent ?? ''");
}

bool editor_open(AppProcess& app) {
  return page_text(app, "!!document.querySelector('[data-dialog=queue-editor]')") == "true";
}

// The engine's countdown for the queue: a number, null, or absent.
nlohmann::json engine_countdown(AppProcess& app, const std::string& id) {
  const auto answer = app.eval(
      "const all = await __VELMORA__.invoke('get_queue_schedules');"
      "const mine = all.find((e) => e.queueId === " +
      nlohmann::json(id).dump() +
      ");"
      "return mine === undefined ? 'absent' : mine.secondsUntilStart;");
  return answer.is_object() ? answer["value"] : nlohmann::json("no answer");
}

// Right-click on the queue's row, then the menu item.
bool choose_in_row_menu(AppProcess& app, const std::string& id, const std::string& item) {
  if (!click_settled(app, queue_row(id), 3)) return false;
  return eventually([&] { return click_text(app, "[role=menuitem]", item); }, 20s);
}

bool save_editor(AppProcess& app) {
  return click_settled(app, "[data-dialog=queue-editor] button[type=submit]") &&
         eventually([&] { return !editor_open(app); }, 20s);
}

// Fills one number column of the open time picker as typed digits.
bool type_in_picker(AppProcess& app, const std::string& column, int value) {
  const std::string field = "input[aria-label=\"" + column + "\"]";
  const auto focused = [&] {
    return page_text(app, "document.activeElement?.getAttribute('aria-label')") == column;
  };
  // The click's release puts the caret where the pointer is: once it has
  // reached the page, select-all and the digit that replaces "12" follow it.
  // Before, on a loaded display, the release could land after the select-all
  // and the digit went after "12" ("122", shown as 12).
  app.eval(
      "window.__pickerReleases = 0;"
      "if (!window.__pickerReleaseCount) {"
      "  window.__pickerReleaseCount = true;"
      "  document.addEventListener('mouseup', () => { window.__pickerReleases += 1; }, true);"
      "}"
      "return true;");
  const auto released = [&] { return page_text(app, "window.__pickerReleases") != "0"; };
  return click_settled(app, field) && eventually(focused, 10s) && eventually(released, 10s) &&
         press_keys(app, "ctrl+a") && type_text(app, std::to_string(value)) &&
         eventually(
             [&] {
               return page_text(app, "document.querySelector('" + field + "').value") ==
                      fmt::format("{:02}", value);
             },
             10s);
}

// Sets the start time through the picker; empty, or the step that failed.
std::string pick_start_time(AppProcess& app, const PickedTime& time) {
  const std::string trigger = "button[data-time-picker][aria-label=\"Start time\"]";
  const auto fields = [&] {
    return page_text(app,
                     "[...document.querySelectorAll('input[aria-label=Hours], "
                     "input[aria-label=Minutes], button[aria-label=\"AM or PM\"]')]"
                     ".map((e) => e.value || e.textContent.trim()).join(' ')");
  };
  if (!click_settled(app, trigger)) return "no picker";
  if (!eventually([&] { return element_centre(app, "input[aria-label=Hours]").has_value(); },
                  20s)) {
    return "the picker did not open";
  }
  if (!type_in_picker(app, "Hours", time.hours12)) return "hours: " + fields();
  if (!type_in_picker(app, "Minutes", time.minutes)) return "minutes: " + fields();
  // Only the middle AM/PM button shows the period; each of the three turns it.
  const auto period = [&] {
    return page_text(app,
                     "[...document.querySelectorAll('button[aria-label=\"AM or PM\"]')]"
                     ".map((b) => b.textContent.trim()).join('')");
  };
  if (period() != time.period) {
    if (!click_settled(app, "button[aria-label=\"AM or PM\"]")) return "no period button";
    if (!eventually([&] { return period() == time.period; }, 10s)) return "period: " + fields();
  }
  if (!click_text(app, "button", "Set Time")) return "no Set Time";
  const auto shown = [&] {
    return page_text(app, "document.querySelector('" + trigger + "').textContent.trim()");
  };
  if (!eventually([&] { return shown() == time.label(); }, 10s)) return "shown: " + shown();
  return "";
}

TEST(E2eQueueSchedule, CountdownScheduleOffAndTheRunCommandActionOnce) {
  TestServer server;
  const Body body = Body::generated(300'000);
  server.serve("/nightly.bin", {.body = body});
  TempHome home;
  const auto downloads = give_download_folder(home);

  // The finishing action's command is found on the program's PATH.
  const auto stub_dir = home.path() / "stub-bin";
  const auto calls = home.path() / "stub-calls.log";
  std::filesystem::create_directories(stub_dir);
  std::ofstream(stub_dir / "velmora-queue-done")
      << "#!/bin/sh\necho \"called $*\" >> '" << calls.string() << "'\n";
  std::filesystem::permissions(stub_dir / "velmora-queue-done", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");

  const ProgramClock clock = clock_near_noon();
  const int local = clock.local_seconds();
  ASSERT_GE(local, 2 * 3600);
  ASSERT_LE(local, 20 * 3600);
  AppProcess app(home, {.environment = {{"TZ", clock.tz()},
                                        {"PATH", stub_dir.string() + ":" + (path ? path : "")}}});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  record_toasts(app);
  const std::string add_queue = "[role=button][title=\"Add queue\"]";
  ASSERT_TRUE(eventually([&] { return element_centre(app, add_queue).has_value(); }, 30s));

  // A new queue that starts two hours from now, every day.
  ASSERT_TRUE(click_settled(app, add_queue));
  ASSERT_TRUE(eventually([&] { return editor_open(app); }, 20s));
  ASSERT_TRUE(fill_field(app, "#queue-name", "Nightly"))
      << page_text(app, "document.querySelector('#queue-name').value");
  ASSERT_TRUE(click_settled(app, "#queue-schedule"));
  ASSERT_TRUE(
      eventually([&] { return element_centre(app, "[data-schedule-block]").has_value(); }, 10s));
  const PickedTime start = two_hours_after(clock);
  ASSERT_EQ(pick_start_time(app, start), "") << start.label();
  ASSERT_TRUE(save_editor(app));
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        id = page_text(
            app, "document.querySelector('[data-queue-row][title=\"Nightly\"]')?.dataset.queueRow");
        return id.size() == 36;
      },
      20s))
      << page_text(app, "document.querySelector('[data-section=queues]')?.outerHTML")
      << nlohmann::json(toasts_seen(app)).dump();

  // The chip counts down from two hours; the list asks the engine every 30 s.
  std::string chip;
  ASSERT_TRUE(eventually(
      [&] {
        chip = chip_text(app, id);
        return !chip.empty();
      },
      45s));
  EXPECT_TRUE(chip == "2h 0m" || chip == "1h 59m") << chip << " for " << start.label();
  EXPECT_TRUE(
      app.snapshot(screenshot_dir() / "queue-schedule-countdown-chip.png").value("ok", false));
  const auto counted = engine_countdown(app, id);
  ASSERT_TRUE(counted.is_number()) << counted.dump();
  EXPECT_GE(counted.get<int>(), 7080);
  EXPECT_LT(counted.get<int>(), 7260);

  // Switched off in the editor: the engine counts down to nothing, the chip goes.
  ASSERT_TRUE(choose_in_row_menu(app, id, "Edit queue"));
  const std::string schedule_switch = "#queue-schedule";
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('" + schedule_switch +
                                  "')?.getAttribute('aria-checked')") == "true";
      },
      20s));
  ASSERT_TRUE(click_settled(app, schedule_switch));
  ASSERT_TRUE(
      eventually([&] { return !element_centre(app, "[data-schedule-block]").has_value(); }, 10s));
  ASSERT_TRUE(save_editor(app));
  EXPECT_TRUE(eventually([&] { return engine_countdown(app, id).is_null(); }, 20s))
      << engine_countdown(app, id).dump();
  EXPECT_TRUE(eventually([&] { return chip_text(app, id).empty(); }, 45s)) << chip_text(app, id);
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "queue-schedule-off-no-chip.png").value("ok", false));

  // A run-command finishing action.
  ASSERT_TRUE(choose_in_row_menu(app, id, "Edit queue"));
  ASSERT_TRUE(eventually([&] { return editor_open(app); }, 20s));
  ASSERT_TRUE(click_settled(
      app, "[data-dialog=queue-editor] button[aria-label=\"When the queue finishes\"]"));
  ASSERT_TRUE(eventually([&] { return click_text(app, "[role=option]", "Run command"); }, 20s));
  const std::string command_field = "input[aria-label=\"Run command\"]";
  ASSERT_TRUE(eventually([&] { return element_centre(app, command_field).has_value(); }, 10s));
  ASSERT_TRUE(fill_field(app, command_field, "velmora-queue-done nightly"))
      << page_text(app, "document.querySelector('" + command_field + "').value");
  ASSERT_TRUE(save_editor(app));

  // One download added to the queue for later, then the queue started by hand.
  ASSERT_TRUE(click_settled(app, queue_row(id)));
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('" + queue_row(id) +
                                  "').getAttribute('aria-current')") == "page";
      },
      10s));
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually(
      [&] { return page_text(app, "document.activeElement?.id") == "newDownloadUrl"; }, 20s));
  ASSERT_TRUE(fill_field(app, "#newDownloadUrl", server.url("/nightly.bin")))
      << page_text(app, "document.querySelector('#newDownloadUrl').value");
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('#newDownloadQueue').textContent.trim()") ==
               "Nightly";
      },
      10s));
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "document.querySelector('#newDownloadDestination').value") != "";
      },
      20s));
  // The probe's file card moves the buttons down: clicked once it is shown.
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app,
                         "document.querySelector('[data-dialog=new-download]').innerText"
                         ".includes('292.97 KB')") == "true";
      },
      30s));
  ASSERT_TRUE(eventually(
      [&] {
        return click_text(app, "[data-dialog=new-download] button:enabled", "Download later");
      },
      20s));
  ASSERT_TRUE(eventually(
      [&] {
        return page_text(app, "!!document.querySelector('[data-dialog=new-download]')") == "false";
      },
      20s));

  ASSERT_TRUE(choose_in_row_menu(app, id, "Start all"));
  EXPECT_TRUE(eventually([&] { return toast_seen(app, "Started queue \"Nightly\""); }, 20s));

  // The download completes, and the queue's command runs once.
  ASSERT_TRUE(eventually([&] { return !lines_of(calls).empty(); }, 60s))
      << app.output() << nlohmann::json(toasts_seen(app)).dump();
  EXPECT_TRUE(
      eventually([&] { return toast_seen(app, "Ran the command for queue \"Nightly\""); }, 20s))
      << nlohmann::json(toasts_seen(app)).dump();
  EXPECT_EQ(lines_of(calls), std::vector<std::string>{"called nightly"});
  std::filesystem::path saved;
  std::error_code missing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(downloads, missing)) {
    if (entry.is_regular_file() && entry.path().filename() == "nightly.bin") saved = entry.path();
  }
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(file_sha256_hex(saved), body.sha256_hex());
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "queue-finishing-action-ran.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
