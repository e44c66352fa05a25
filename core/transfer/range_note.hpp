#pragma once

// The note that a download's server sends its file whole: kept beside the
// part files as `<scratch>/<id>.whole` once a ranged request was answered
// whole without the server announcing ranges. While it is there, a later
// start continues nothing: it asks for the file from byte 0 without a
// Range header. An answer that announces "Accept-Ranges: bytes" again takes
// the note away, and it goes with the part files.

#include <filesystem>

#include "types/uuid.hpp"

namespace velmora {

std::filesystem::path range_note_path(const std::filesystem::path& scratch_dir, const Uuid& id);

bool has_range_note(const std::filesystem::path& scratch_dir, const Uuid& id);

// Creates the note (`refused`) or removes it; a failure only logs a WARN
// line: without the note a later start merely asks for a range once more.
void set_range_note(const std::filesystem::path& scratch_dir, const Uuid& id, bool refused);

}  // namespace velmora
