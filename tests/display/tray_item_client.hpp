#pragma once

// What a panel does with a registered tray icon: read its menu over
// com.canonical.dbusmenu and click an item, or middle-click the icon.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/display/status_notifier_stub.hpp"

namespace velmora::testkit {

// The icon registered last with `watcher`, once there is one (a restarted
// program registers anew).
std::optional<StatusNotifierItemAddress> wait_for_tray_item(
    const StatusNotifierWatcherStub& watcher, std::size_t registered_before = 0,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

// The labels of the icon's menu, top level, in order (separators read "").
// Empty when the menu cannot be read.
std::vector<std::string> tray_menu_labels(const StatusNotifierItemAddress& item);

// Sends a "clicked" event for the top-level entry labelled `label`; false
// (with the reason in `error`) when the menu has no such entry or the call
// fails.
bool click_tray_menu_item(const StatusNotifierItemAddress& item, const std::string& label,
                          std::string* error = nullptr);

// The middle click on the icon: org.kde.StatusNotifierItem.SecondaryActivate.
bool middle_click_tray_icon(const StatusNotifierItemAddress& item, std::string* error = nullptr);

}  // namespace velmora::testkit
