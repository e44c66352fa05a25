#pragma once

// The path of the running executable, read from /proc/self/exe once at
// start: after an update renames a new file over it, /proc/self/exe names
// the replaced (deleted) file, while this path names the new one.

#include <filesystem>

namespace velmora {

// Called first thing at start; later calls keep the first answer.
void save_executable_path();
std::filesystem::path saved_executable_path();

}  // namespace velmora
