#pragma once

// Free space of a volume, behind a seam: the scratch-directory choice takes
// the query as an argument so that tests decide what the disk holds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace velmora {

// Bytes free for unprivileged users on the file system holding `path`;
// nullopt when the system cannot tell (no such path, a NUL in it).
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

// statvfs: f_bavail blocks of f_frsize bytes, saturating at the largest value.
std::optional<std::uint64_t> volume_free_space(const std::filesystem::path& path);

}  // namespace velmora
