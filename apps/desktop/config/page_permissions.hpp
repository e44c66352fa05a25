#pragma once

// Which facility operations the page may request: a grant table keyed by
// operation name ("window:show"), each grant naming the windows (glob
// patterns over labels) and the content (always our own page, never a
// remote address). Fixed at build time; the check needs no lock.

#include <string>
#include <string_view>
#include <vector>

#include "types/result.hpp"

namespace velmora {

struct PermissionGrant {
  std::vector<std::string> window_patterns;
  bool local_content_only = true;
};

// Facility operations carry a ":" in their name; every other name is one of
// the engine's commands and is not checked against the tables.
bool is_facility_operation(std::string_view name);

// Success when a grant of `operation` matches the window and the content;
// otherwise "Command {operation} not allowed by ACL".
Status<std::string> check_page_permission(std::string_view operation, std::string_view window_label,
                                          bool local_content);

// The granted operation names, sorted.
std::vector<std::string_view> granted_operations();

// "*" matches any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velmora
