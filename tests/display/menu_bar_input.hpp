#pragma once

// The window's menu bar as a user meets it: read through the test control
// (apps/desktop/shell/test_menu_dump.hpp) and opened with a click on a
// title. An entry has a place on screen only once GTK has laid it out, so
// everything here waits for that rather than reading a bar just rebuilt.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

nlohmann::json menu_bar(AppProcess& app);

// Clicks the title of the bar's menu at `index` and waits until its first
// entry has a place on screen; false when it never does.
bool open_bar_menu(AppProcess& app, std::size_t index);

// Escape closes the open menu; false when its entries stay on screen.
bool close_bar_menu(AppProcess& app, std::size_t index);

// Every label of a menu and its submenus, depth first, each submenu's
// title before its entries; a separator reads "---".
std::vector<std::string> every_label(const nlohmann::json& shell);

}  // namespace velmora::testkit
