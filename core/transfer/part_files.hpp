#pragma once

// Where a download's bytes live on disk: one part file per segment in the
// scratch directory, then the final file in the destination folder. The
// part files are the truth about what has been received: a resume trusts
// their lengths over any stored count.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

// <scratch_dir>/<id>_segment_<index>.part
std::filesystem::path part_file_path(const std::filesystem::path& scratch_dir, const Uuid& id,
                                     std::uint32_t index);

// The destination joined with the file name. The name must be one plain
// path component (not empty, not "." or "..", no "/" and no NUL byte), so
// a download can never write outside its folder; anything else is
// InvalidOperation.
CoreResult<std::filesystem::path> final_file_path(const Download& download);

// The merged file while the merge runs: a hidden file in the destination
// named after the download's id (not its file name, which the merge may
// still change): <destination>/.<id>.vmrg
std::filesystem::path merge_file_path(const Download& download);

// Moves `from` to `to` unless something is at `to` already; 0 or the errno
// (EEXIST when the name is taken). File systems without an atomic
// no-replace rename get a hard link and an unlink, which never replace
// either.
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether two paths lie on one file system (so a rename between them can
// work). Paths that do not exist yet are judged by their nearest existing
// ancestor; nullopt when even that cannot be read.
std::optional<bool> same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether both paths name one file (one device and inode, links not
// followed); false when either cannot be read.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The path itself when it exists, else its nearest existing ancestor.
std::filesystem::path existing_ancestor(const std::filesystem::path& path);

bool has_known_end(const Segment& segment);
// end - start + 1 for a segment with a known end; nullopt for an open end.
std::optional<std::uint64_t> segment_length(const Segment& segment);

// The length of the file at `path`, nullopt when there is none.
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);

// How many of the segment's bytes a part file of `length` bytes holds: all
// of them, except that a part longer than its range is worth nothing (it
// is truncated and fetched again) and a missing one holds 0.
std::uint64_t usable_part_bytes(const Segment& segment, std::optional<std::uint64_t> length);

// fsync of a directory, so that a rename or a new entry in it survives a
// crash. Returns the error text on failure.
std::optional<std::string> sync_directory(const std::filesystem::path& directory);

// The path as log lines show it: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// "No such file or directory" and the like, for an errno value.
std::string os_error_text(int error_number);

}  // namespace velmora
