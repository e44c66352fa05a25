#pragma once

// Small steps the queue and browser hand-over flows share: reading page
// text, clicking an element picked by its shown text, remembering the
// toasts a user saw.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/display/app_process.hpp"

namespace velmora::testkit::queue_browser {

// The page expression's value as text ("" when the page did not answer).
std::string page_text(AppProcess& app, const std::string& expression);

// Waits until the page's finite animations (a dialog's or a popover's
// entry zoom) have finished, so that an element is clicked where it stays.
void settle(AppProcess& app);

// Clicks the element once the page has settled.
bool click_settled(AppProcess& app, const std::string& selector, unsigned button = 1);

// Clicks into the text field and types `text` after what it holds,
// waiting for each key to show; false when one does not.
bool fill_field(AppProcess& app, const std::string& selector, const std::string& text);

// Clicks the first shown element matching `selector` whose text, trimmed,
// is `text`; false when there is none.
bool click_text(AppProcess& app, const std::string& selector, const std::string& text,
                unsigned button = 1);

// From now on every toast the page shows is remembered, so a toast that
// leaves after its few seconds is still seen by a slow check. A toast with
// a description is remembered as "title | description".
void record_toasts(AppProcess& app);
std::vector<std::string> toasts_seen(AppProcess& app);
bool toast_seen(AppProcess& app, const std::string& text);

// Names a download folder in the home's user-dirs.dirs, as desktops do.
// Answers the program's default destination inside it.
std::filesystem::path give_download_folder(const TempHome& home);

// The browser integration port is a setting read at start: a first start of
// the program in `home` saves it through the page's settings command, so
// that the next start listens on it.
void save_browser_port(const TempHome& home, std::uint16_t port);

}  // namespace velmora::testkit::queue_browser
