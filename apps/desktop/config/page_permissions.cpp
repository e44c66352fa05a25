/*
 * Decides whether a window may run a named facility operation. The name is searched in a sorted
 * copy of the grant list, then the one shared grant is tested against the window's label and the
 * origin of its content; failing any of these gives the same error. The sorted list and the grant
 * are function-local statics, built on first use and only read afterwards, so concurrent checks
 * need no lock of their own.
 */
#include "apps/desktop/config/page_permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace velmora {
namespace {

// Every grant of this program is the same: the window "main", our own page.
constexpr std::array granted{
    // application
    "app:version",
    "app:name",
    "app:shell_version",
    "app:identifier",
    "app:bundle_type",
    "app:default_window_icon",
    "app:register_listener",
    "app:remove_listener",
    // events
    "event:listen",
    "event:unlisten",
    "event:emit",
    "event:emit_to",
    // paths
    "path:home_dir",
    "path:resolve",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // resources
    "resources:close",
    // images
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menus
    "menu:new",
    "menu:create_default",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:popup",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_windows_menu_for_nsapp",
    "menu:set_as_help_menu_for_nsapp",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:set_accelerator",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_icon",
    "menu:set_tree",
    "menu:set_theme",
    // tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_menu",
    "tray:set_show_menu_on_left_click",
    "tray:set_temp_dir_path",
    "tray:set_title",
    "tray:set_tooltip",
    "tray:set_visible",
    "tray:set_tree",
    "tray:host_present",
    // window
    "window:get_all_windows",
    "window:scale_factor",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:is_fullscreen",
    "window:is_minimized",
    "window:is_maximized",
    "window:is_focused",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_visible",
    "window:is_enabled",
    "window:is_always_on_top",
    "window:title",
    "window:theme",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:available_monitors",
    "window:cursor_position",
    "window:toggle_maximize",
    "window:close",
    "window:hide",
    "window:show",
    "window:minimize",
    "window:unminimize",
    "window:set_focus",
    "window:start_dragging",
    "window:set_badge_count",
    "window:set_badge_label",
    // the page's answer to a close request
    "window:close_requested_answer",
    // web view
    "webview:get_all_webviews",
    "webview:webview_position",
    "webview:webview_size",
    "webview:toggle_devtools",
    // file dialogs
    "dialog:ask",
    "dialog:confirm",
    "dialog:message",
    "dialog:open",
    "dialog:save",
    // file access
    "fs:read_text_file",
    "fs:write_text_file",
    "fs:exists",
    "fs:mkdir",
    "fs:remove",
    "fs:rename",
    "fs:copy_file",
    "fs:read",
    "fs:write",
    // notifications
    "notification:is_permission_granted",
    "notification:request_permission",
    "notification:notify",
    "notification:show",
    "notification:batch",
    "notification:cancel",
    "notification:get_pending",
    "notification:get_active",
    "notification:remove_active",
    "notification:check_permissions",
    "notification:permission_state",
    "notification:register_action_types",
    "notification:register_listener",
    "notification:create_channel",
    "notification:delete_channel",
    "notification:list_channels",
    // process control
    "process:exit",
    "process:restart",
    // URL opener
    "opener:open_url",
    // updater
    "updater:check",
    "updater:download",
    "updater:install",
    "updater:download_and_install",
    "updater:system_install",
    "updater:has_source",
    // clipboard, for our own page's copy and paste
    "clipboard:read_text",
    "clipboard:write_text",
};

// The list above is grouped by subject, while binary search needs byte order, so a sorted copy is
// made on the first call and kept until the process ends. The views point at string literals and
// stay valid throughout. A new grant can go anywhere in the list above.
const std::vector<std::string_view>& sorted_grants() {
  static const std::vector<std::string_view> sorted = [] {
    std::vector<std::string_view> names(granted.begin(), granted.end());
    std::sort(names.begin(), names.end());
    return names;
  }();
  return sorted;
}

// The pattern has no wildcard, so a label such as "main2" is refused. The `true` is
// local_content_only, which shuts out content that is not local.
const PermissionGrant& main_window_grant() {
  static const PermissionGrant grant{{"main"}, true};
  return grant;
}

}  // namespace

bool is_facility_operation(std::string_view name) {
  // The position of the colon does not matter: "window:show" and ":x" both count, "show" does not.
  return name.find(':') != std::string_view::npos;
}

// Walks both strings once without recursion and goes back only to the latest '*'. `star` is that
// star's place in the pattern, and `resume` is the text position where the part after it was last
// tried. Earlier stars need no second try, since a longer run for the latest one covers the same
// ground. The whole text must be used up, so "main" does not match "main2".
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for no characters at all; the pattern moves on while the text stays
      // where it is.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the rest of the pattern is
      // tried again. With "ma*n" and "main", 'i' does not match 'n', so `resume` goes from 2 to 3,
      // where 'n' matches and both strings end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up only stars may remain in the pattern: "main*" matches "main", while
  // "main?" does not, as '?' needs a character.
  return p == pattern.size();
}

// Names are compared exactly, letter case included. Each listed name has a ":", so an engine
// command passed here would be refused; is_facility_operation tells the two kinds apart
// beforehand. The message names the operation but not whether the name, the window or the content
// was the cause.
Status<std::string> check_page_permission(std::string_view operation, std::string_view window_label,
                                          bool local_content) {
  const auto& names = sorted_grants();
  if (std::binary_search(names.begin(), names.end(), operation)) {
    const PermissionGrant& grant = main_window_grant();
    // The content rule applies only to a grant that asks for it; with local_content_only false,
    // remote content would pass too.
    const bool content_ok = local_content || !grant.local_content_only;
    const bool window_ok =
        std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                    [&](const std::string& pattern) { return glob_match(pattern, window_label); });
    if (content_ok && window_ok) return Unit{};
  }
  return fail(fmt::format("Command {} not allowed by ACL", operation));
}

std::vector<std::string_view> granted_operations() {
  // The caller receives its own copy of the vector, so changing it leaves later checks untouched.
  return sorted_grants();
}

}  // namespace velmora
