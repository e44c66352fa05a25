#pragma once

// What the end-to-end checks of the program's looks share: the page's own
// dictionaries read from the source tree, a user's switch of language and
// theme through the header's pickers, and the page's visible-text checks
// (direction, raw dictionary keys, cut texts, figures, dialog actions) run
// inside WebKit.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

// The source tree this build was configured from.
std::filesystem::path source_root();

// The page's dictionary for "en", "fr" or "ar".
const nlohmann::json& dictionary(const std::string& language);

// The text of a dotted key ("appMenu.startQueue") in `language`, with each
// "{{name}}" placeholder filled from `values`.
std::string dictionary_text(const std::string& language, const std::string& key,
                            const nlohmann::json& values = nlohmann::json::object());

// The page's language: `from` names the one shown now (the button's label
// is in it). Clicks the header's language button, then the choice, and waits
// until the document carries the new language.
bool choose_language(AppProcess& app, const std::string& from, const std::string& to);

// "light", "dark" or "system" through the header's appearance picker, in
// the page's current `language`; waits until the document follows (the
// test display prefers no dark: "system" is light there).
bool choose_theme(AppProcess& app, const std::string& language, const std::string& theme);

// Creates a queue as a user does: the sidebar's "Add queue", a name, Return.
// `language` is the page's current one. Waits until the sidebar lists it.
bool create_queue_as_user(AppProcess& app, const std::string& language, const std::string& name);

// Types into the focused field at a person's pace: each key once the field
// shows the one before it. False when a key never arrives.
bool type_at_a_persons_pace(AppProcess& app, const std::string& text);

// The document's direction plus what the page's browser checks find wrong:
// {"dir", "lang", "raw": [texts shown as dictionary keys],
//  "clipped": [texts cut off: fixed texts at all, the user's own ones
//              without a tooltip holding them, unless marked data-allow-clip],
//  "cramped": [the user's names cut to less than eight characters],
//  "placeholders": [hints of empty fields that do not fit],
//  "figures": [sizes, speeds and times that do not read left to right],
//  "actions": [dialog action buttons outside the window, scrolled away or
//              covered where a click lands],
//  "overlaps": [controls or labels of the header, a dialog footer or a
//               sidebar row drawn over each other],
//  "emptied": [dialogs mostly empty while content is out of reach],
//  "roomy": [texts cut while their row has room to spare],
//  "short": [lists in a dialog that scroll yet show fewer than three rows],
//  "danger": [remove, delete and reset actions not in the page's red],
//  "digits": [dialogs writing figures in two digit systems],
//  "units": [English unit letters or durations in a French or Arabic page],
//  "covering": [a toast over a header control, a pop-up over a dialog action],
//  "sides": [a bar, a segment map or a "done / total" not running from the
//            side the page's reading starts at]}.
nlohmann::json visible_text_faults(AppProcess& app);

// What keeps the open settings dialog's tab from use with the mouse: its
// title or Save outside the window, Save covered, the tab not beside the
// navigation. An empty array when sound.
nlohmann::json settings_layout_faults(AppProcess& app);

// The text the page shows, for messages.
std::string page_text(AppProcess& app, const std::string& expression);

}  // namespace velmora::testkit
