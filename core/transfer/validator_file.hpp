#pragma once

// The validator of a download's part files, kept beside them in the scratch
// directory: `<scratch>/<id>.validator`. It belongs to the bytes on disk,
// not to the record, so it lives and goes with the part files.

#include <filesystem>
#include <optional>

#include "core/net/resource_validator.hpp"
#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

std::filesystem::path validator_file_path(const std::filesystem::path& scratch_dir, const Uuid& id);

// The kept validator; none when there is no file. A file that cannot be
// read or does not hold a validator is an error.
CoreResult<std::optional<ResourceValidator>> read_validator_file(const std::filesystem::path& path);

// Replaces the file whole (a temporary sibling, synced, renamed over it,
// the folder synced), so a crash leaves the old validator or the new one.
CoreStatus write_validator_file(const std::filesystem::path& path,
                                const ResourceValidator& validator);

// Removes the download's validator file, any temporary sibling a crash
// left and the note on ranges (range_note.hpp): all that is kept beside the
// part files. A missing file is fine. Belongs wherever its part files are
// removed.
void remove_validator_file(const std::filesystem::path& scratch_dir, const Uuid& id);
// The same for the validator file at `path`.
void remove_validator_file(const std::filesystem::path& path);

}  // namespace velmora
