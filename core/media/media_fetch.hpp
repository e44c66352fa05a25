#pragma once

// One segment of a streaming download, fetched into its file in the
// scratch folder with up to three attempts. The body is written to
// "seg_NNNNNN.ts.part" as it arrives and renamed to "seg_NNNNNN.ts" only
// once it is whole, so the segment file that a later run trusts as done is
// never a partial one, whatever stops this run (a crash included).
//
// A part that holds bytes is kept when an attempt or a run stops (a pause,
// a dropped connection, a crash), and the next one asks for the rest with a
// Range: a stream that is one long file does not start again from its
// first byte. A server that answers the whole segment instead (200) has the
// part begun again.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/media/media_http.hpp"
#include "core/media/media_progress.hpp"
#include "core/media/media_protocol.hpp"
#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* media_log_target = "velmora_core";
inline constexpr unsigned kSegmentAttempts = 3;

// What every segment of one run shares.
struct SegmentRunState {
  Uuid download_id{};
  // Names the stream's kind in the log lines.
  MediaProtocol protocol = MediaProtocol::hls;
  std::size_t segment_count = 0;
  std::chrono::steady_clock::time_point started{};
  HttpClient client;
  MediaRequestHeaders headers;
  BroadcastSender<CoreEvent> events;
  // Bytes and number of segments on disk, seeded with those found at the start.
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> done{0};
  // What the row shows: `bytes` and the parts of the other segments, those
  // still arriving and those an earlier run left (a slow stream's segments
  // take many seconds each; a part begun again takes its bytes back).
  std::atomic<std::uint64_t> shown{0};
  // Body bytes that arrived in this run, for the speed.
  std::atomic<std::uint64_t> received{0};
  MediaProgress progress{};
  // Held while figures are made and sent: the reporter and a segment that
  // ends send from threads of their own, and figures sent in another order
  // than they were made showed done going back.
  std::mutex progress_order{};
  // Set by a segment whose last attempt failed.
  std::atomic<bool> failed{false};
  // The pause after failed attempt `index` (0 or 1): 500 ms << index.
  std::chrono::milliseconds retry_base{500};
  // The bucket every body chunk is charged to before it is written; null:
  // unlimited.
  std::shared_ptr<RateLimiter> rate_limiter{};
};

// "seg_000042.ts": six digits at least.
std::string segment_file_name(std::size_t index);
std::filesystem::path segment_part_path(const std::filesystem::path& segment_file);

// "500ms", "1s", "1.5s".
std::string retry_pause_text(std::chrono::milliseconds pause);

// The request of one attempt, before its body sink is attached.
HttpRequest media_segment_request(const std::string& url, const MediaRequestHeaders& headers);

// Sends DownloadProgress as the run stands (see MediaProgress), unless it
// equals `last`, which then holds it.
events::DownloadProgress media_send_progress(SegmentRunState& run,
                                             std::optional<events::DownloadProgress>& last);

// The byte count on success; UnknownError with the last attempt's text
// after three failed attempts; nullopt when stopped (no segment file; the
// part keeps what arrived).
std::optional<CoreResult<std::uint64_t>> fetch_media_segment(SegmentRunState& run,
                                                             const std::string& url,
                                                             const std::filesystem::path& file,
                                                             std::size_t index,
                                                             std::stop_token stop);

}  // namespace velmora
