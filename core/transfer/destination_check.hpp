#pragma once

// A download's folder is proven writable before anything is fetched: a
// read-only or refused folder would otherwise show only after the whole
// file had arrived, at the merge.

#include <filesystem>

#include "types/core_error.hpp"

namespace velmora {

// Creates `folder` with its parents and creates and removes a hidden file
// in it. IoError "Cannot write to the folder {folder}: {os error text}
// (os error N)" when either fails.
CoreStatus prepare_destination_folder(const std::filesystem::path& folder);

}  // namespace velmora
