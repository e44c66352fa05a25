#pragma once

// The data directory and the database file hold the user's history and,
// without a keyring, passwords: only their owner may read them. Both helpers
// create what is missing with the private mode and narrow an existing entry
// that grants more, leaving a narrower mode alone.

#include <filesystem>

#include "types/core_error.hpp"

namespace velmora {

inline constexpr std::filesystem::perms private_dir_mode = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms private_file_mode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the directory (and its missing ancestors, with the usual mode) as
// 0700. IoError when it cannot be created or is not a directory.
Status<CoreError> ensure_private_dir(const std::filesystem::path& dir);

// Creates an empty file as 0600 when there is none. IoError when it cannot be
// created or is not a regular file.
Status<CoreError> ensure_private_file(const std::filesystem::path& file);

}  // namespace velmora
