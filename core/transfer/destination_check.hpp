#pragma once

// A download's folder is proven usable when it is given and writable before
// anything is fetched: a folder that cannot work would otherwise show only
// at the start, or after the whole file had arrived, at the merge.

#include <filesystem>
#include <optional>
#include <string>

#include "types/core_error.hpp"

namespace velmora {

// Why `folder` (absolute) cannot take files, found without creating
// anything: "Cannot write to the folder {folder}: {cause}", the cause one of
// "{part} is a file, not a folder", "{link} is a link to a place that does
// not exist", "no permission to write in {nearest existing folder}", or the
// system's text for another failure. nullopt when the folder is writable or
// its missing part can be made where it would go.
std::optional<std::string> folder_fault(const std::filesystem::path& folder);

// An add, or a new folder for a stored download, into a folder that cannot
// work: InvalidOperation with folder_fault()'s text.
CoreStatus check_given_folder(const std::filesystem::path& folder);

// The outermost folder of `folder` that does not exist yet (the first one
// prepare_destination_folder() would create), nullopt when it all exists.
std::optional<std::filesystem::path> first_missing_folder(const std::filesystem::path& folder);

// Removes the folders from `folder` up to `outermost` that are empty: the
// ones a start made before it failed. Stops at the first that holds
// anything or cannot be removed.
void remove_made_folders(const std::filesystem::path& folder,
                         const std::filesystem::path& outermost);

// Creates `folder` with its parents and creates and removes a hidden file
// in it. IoError with folder_fault()'s text when the folder cannot work,
// else "Cannot write to the folder {folder}: {os error text} (os error N)"
// when the creation or the file fails.
CoreStatus prepare_destination_folder(const std::filesystem::path& folder);

}  // namespace velmora
