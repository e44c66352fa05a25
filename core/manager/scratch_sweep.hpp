#pragma once

// Removing what a download left in its scratch directories: its part
// files, the validator kept beside them, and each directory that this
// leaves empty. Every directory that any scratch-storage setting could have
// chosen is swept, so parts written under earlier settings go too.

#include <filesystem>

#include "types/download.hpp"
#include "types/settings.hpp"

namespace velmora {

// Failures to remove are ignored: what cannot be removed stays.
void sweep_scratch_files(const TempStorageSettings& temp_storage, const Download& download,
                         const std::filesystem::path& data_dir);

}  // namespace velmora
