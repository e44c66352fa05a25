#pragma once

// Joining the segment files of a streaming download, in stream order, into
// one transport-stream file inside its scratch folder. The kernel copies the
// bytes (copy_file_range) where it can, so a long stream never passes
// through our memory.

#include <cstddef>
#include <cstdint>
#include "core/media/media_scratch.hpp"
#include "types/core_error.hpp"

namespace velmora {

// Joins the segment files [first, end) into `name` in `scratch`, created
// afresh, and syncs it before the call returns. IoError for an output that
// cannot be written; IoError "Failed to read segment {i}: {reason}" (i
// zero-based) for a segment file that cannot be read. The output keeps what
// was written before a failure.
CoreResult<std::uint64_t> join_segment_files(const ScratchFolder& scratch, std::size_t first,
                                             std::size_t end, const char* name);

// All `count` segments into kJoinedStreamName.
inline CoreResult<std::uint64_t> join_segment_files(const ScratchFolder& scratch,
                                                    std::size_t count) {
  return join_segment_files(scratch, 0, count, kJoinedStreamName);
}

}  // namespace velmora
