#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::bench {

// Lower-case hex SHA-256 of a whole file, streamed; nullopt when unreadable.
std::optional<std::string> file_sha256(const std::filesystem::path& path);

}  // namespace velmora::bench
