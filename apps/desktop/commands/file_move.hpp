#pragma once

// Moving a finished file to another folder without ever replacing a file
// that is already there.

#include <filesystem>
#include <string>

#include "types/result.hpp"

namespace velmora::commands {

// Renames `from` to `to` when nothing is at `to`; across file systems
// copies into a new file (never an existing one) with `from`'s permissions
// and then removes `from`; a partial copy is removed again. A `to` that is
// `from` itself succeeds without touching it. The error is the system's
// text ("File exists (os error 17)" for an occupied target).
Status<std::string> move_file_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

}  // namespace velmora::commands
