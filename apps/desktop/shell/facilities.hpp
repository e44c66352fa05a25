#pragma once

// The facility operations the page may request (names with a ":"), by
// name. The permission check has run before any of them is called; all run
// on the GTK thread and answer through their reply exactly once.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/shell/gtk_shell.hpp"

namespace velmora {

using Facility = std::function<void(GtkShell&, const nlohmann::json& args, PageReply reply)>;
using FacilityTable = std::map<std::string, Facility, std::less<>>;

// Every implemented operation; a granted name missing here answers
// "Command {} not supported".
const FacilityTable& facility_table();

void add_window_facilities(FacilityTable& table);
void add_dialog_facilities(FacilityTable& table);
void add_file_facilities(FacilityTable& table);
void add_notification_facilities(FacilityTable& table);
void add_app_facilities(FacilityTable& table);
void add_menu_facilities(FacilityTable& table);
void add_updater_facilities(FacilityTable& table);

// Reading arguments: the value under `key` when it has the type, else the fallback.
std::string string_arg(const nlohmann::json& args, const char* key, std::string fallback = {});
bool bool_arg(const nlohmann::json& args, const char* key, bool fallback = false);

}  // namespace velmora
