#pragma once

// Reads a tray menu as a status-notifier host does: the program's indicator
// exports it over com.canonical.dbusmenu on the session bus, and GetLayout
// gives the whole tree a panel would draw.

#include <sys/types.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::testkit {

// The tray `tray_id` of the program `pid` as an array of entries
// {label, enabled, separator, children}; nothing while it is not exported.
std::optional<nlohmann::json> read_tray_menu(pid_t pid, const std::string& tray_id);

}  // namespace velmora::testkit
