#pragma once

// What the download flows do and read as a user: the new-download dialog
// filled by keyboard and sent with its button, a row found by the file name
// it shows, its status badge and buttons, and the toasts on screen.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

// Gives the home a download folder of its own ($HOME/Downloads, as a
// desktop's user-dirs.dirs names it), as a user's desktop does.
void give_download_folder(const TempHome& home);

// Waits until the started program's page is up and its downloads pane
// shows its list or its empty view with nothing over it (no dialog).
bool wait_main_view(AppProcess& app);

// A page expression's value (null when the page did not answer).
nlohmann::json page_value(AppProcess& app, const std::string& expression);

// Clicks, as a user, the first shown button inside `scope` whose text is
// `text`; false when there is none.
bool click_button_text(AppProcess& app, const std::string& scope, const std::string& text);

// The CSS selector of the row showing `filename` (no double quotes in it:
// file names never hold one).
std::string row_selector(const std::string& filename);

// The row's status as its badge carries it ("completed", "paused", ...),
// empty while no such row is shown.
std::string row_status(AppProcess& app, const std::string& filename);

// Every row's file name and status, for failure messages.
std::string rows_text(AppProcess& app);

// Waits until the row shows `status`.
bool wait_row_status(AppProcess& app, const std::string& filename, const std::string& status,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

// Ctrl+N, the address typed into the focused field, the probe's answer
// for it awaited (the file card naming `expected_name`, or the login
// banner when that is empty), then "Start download" clicked. The folder the
// dialog proposed goes to `destination`.
bool add_through_dialog(AppProcess& app, const std::string& url, const std::string& expected_name,
                        std::filesystem::path& destination);

// Ctrl+comma, the settings' Notifications tab, then "Play sound" switched;
// the dialog stays open, nothing saved yet.
bool switch_notification_sound(AppProcess& app);

// The texts of the toasts on screen.
std::vector<std::string> toast_texts(AppProcess& app);

// True once a toast on screen holds `text`.
bool wait_toast(AppProcess& app, const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace velmora::testkit
