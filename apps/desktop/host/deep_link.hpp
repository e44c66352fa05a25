#pragma once

// Links of the program's scheme: "velmora-downloader://add-download?url=..."
// asks for the new-download dialog with that address filled in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

inline constexpr std::string_view deep_link_event = "deep-link://new-url";
inline constexpr std::string_view link_scheme = "velmora-downloader";

// One entry per matching line of `payload`, in order: the decoded address,
// or nullopt when the link has none (no query, no "url=", not UTF-8).
std::vector<std::optional<std::string>> parse_deep_links(std::string_view payload);

// The native listener of "deep-link://new-url": opens the new-download
// dialog once per matching line, while the application state is
// registered. Failures are dropped.
void handle_deep_link(ShellPort& shell, std::string_view payload);

// The links among a launch's arguments (any argument of our scheme, its
// name in any letter case), joined by line feeds; empty when none.
std::string links_among_arguments(const std::vector<std::string>& arguments);

}  // namespace velmora
