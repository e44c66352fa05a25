#pragma once

// Whether a download still fits on its disks, asked when its size becomes
// known and again before the merge, so that a volume too small fails at
// once with a plain text instead of at the end with "No space left on
// device" and a disk full of parts. Nothing is removed on such a failure:
// what was downloaded stays for a resume once there is room.
//
// The merge makes the first part the merged file and releases the others
// in batches once their bytes are durable in it, so on one volume it needs
// only the largest batch beyond the parts; a destination on another volume
// needs the whole file.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/store/free_space.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// Parts released together once this many bytes have been appended since the
// last release (a larger part is released alone): each release costs two
// syncs, which small parts need not pay one by one.
inline constexpr std::uint64_t merge_release_batch_bytes = std::uint64_t{32} << 20;

// The most bytes the merge holds twice (in parts and in the merged file) at
// any moment, for parts of `lengths` when the first part becomes the merged
// file (`moves_first`) or is copied like the others.
std::uint64_t merge_peak_bytes(const std::vector<std::uint64_t>& lengths, bool moves_first);

// Before the transfer: the bytes still to fetch plus what the merge will
// need. A download of unknown size passes.
CoreStatus check_room_for_download(const Download& download,
                                   const std::filesystem::path& scratch_dir, std::uint64_t on_disk,
                                   const FreeSpaceQuery& free_space);

// Before the merge of parts of `lengths`.
CoreStatus check_room_for_merge(const Download& download, const std::filesystem::path& scratch_dir,
                                const std::vector<std::uint64_t>& lengths,
                                const FreeSpaceQuery& free_space);

}  // namespace velmora
