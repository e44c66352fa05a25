#pragma once

// The opening of a download that has no segments yet: the size probe (a
// HEAD, then a one-byte GET, retried after passing answers) and the split
// of the file into byte ranges.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/transfer/download_task.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// Files of at most this size are fetched as one segment.
inline constexpr std::uint64_t kMinSplitSize = 1024 * 1024;

// `count` segments (fewer when `size` has fewer bytes than that) covering
// [0, size - 1]; the last one takes the remainder of the division. For
// size > 1 MiB and count >= 2.
std::vector<Segment> plan_segments(std::uint64_t size, std::uint32_t count);

// Probes the record's address: may set `size` and `final_url` of
// task.download and returns whether the server serves byte ranges. An
// answer of 400 or above gives neither size nor range flag. A HEAD that
// gets a passing answer (core/net/passing_answer.hpp) goes on to the GET;
// the GET's passing answers are retried up to `max_retries` times.
// NetworkError when the HEAD gets no answer (a reset aside);
// AuthenticationRequired when it is answered 401 or 403. A pause, a cancel
// or the shutdown ends its request at once, however long the server keeps
// silent; the caller looks at the flags when it returns.
CoreResult<bool> probe_size(DownloadTask& task);

// Several segments when ranges are served, the size is known and above
// 1 MiB and segment_count is at least 2; else one segment (open-ended when
// the size is unknown or 0).
std::vector<Segment> choose_segment_plan(const Download& download, bool range_support,
                                         std::uint32_t segment_count);

}  // namespace velmora
