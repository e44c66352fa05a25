#pragma once

// The name a new download is written under: one that neither overwrites an
// entry already in its destination folder nor collides with another stored
// download that will write into the same folder later.
//
// The search only reads (the stored downloads once, then the disk name by
// name) and reserves nothing: callers that then store the name hold the
// manager's name lock around both steps, so two adds into one folder never
// come away with the same name.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/persistence.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Numbered candidates tried after the wanted name: " (1)" to " (999)".
inline constexpr int max_numbered_candidates = 999;

// Whether an entry of any kind exists at the path; a link counts itself,
// dangling or not.
using EntryExists = std::function<bool(const std::filesystem::path&)>;
bool entry_exists(const std::filesystem::path& path);

// The names stored for downloads whose destination is the same folder as
// `destination` (compared component by component), leaving out `leave_out`.
std::vector<std::string> taken_names(const std::vector<Download>& downloads,
                                     const std::filesystem::path& destination,
                                     const std::optional<Uuid>& leave_out);

// The free name: `wanted` itself, else "stem (n).ext" / "stem (n)" for the
// first free n up to 999, else "stem_<8 hex digits>.ext" untested. A store
// that cannot be read counts as holding no downloads. Never fails.
std::string find_free_filename(Persistence& store, std::string_view wanted,
                               const std::filesystem::path& destination,
                               const std::optional<Uuid>& leave_out,
                               const EntryExists& exists = entry_exists);

// The same search against a given list of stored downloads.
std::string find_free_filename_among(const std::vector<Download>& downloads,
                                     std::string_view wanted,
                                     const std::filesystem::path& destination,
                                     const std::optional<Uuid>& leave_out,
                                     const EntryExists& exists = entry_exists);

}  // namespace velmora
