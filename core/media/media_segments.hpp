#pragma once

// The segment phase of a streaming download: every segment not yet in the
// scratch folder is fetched, at most eight at a time, and once all are on
// disk they are joined in order into the output file.
//
// The scratch folder ".velmora_downloader_hls_<id>" sits beside the output
// file and holds one "seg_NNNNNN.ts" per finished segment; those files are
// the only record of progress, so a later run (resume, retry) fetches only
// what is missing. This phase never removes the folder after a good join:
// the pipeline does, once it knows the run was not stopped meanwhile.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/media/media_http.hpp"
#include "core/media/media_protocol.hpp"
#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr std::size_t kParallelSegments = 8;
inline constexpr const char* media_stopped_text = "Download cancelled/paused by user";

// Test seams of one run, empty in the program.
struct MediaRunHooks {
  // Runs on a segment task before its fetch; what it throws ends the task
  // like any failure that escapes the fetch.
  std::function<void(std::size_t index)> before_segment_fetch{};
  // Runs once every segment is on disk, just before the join.
  std::function<void()> before_join{};
};

struct MediaSegmentsJob {
  Uuid download_id{};
  // Names the stream's kind in the log lines.
  MediaProtocol protocol = MediaProtocol::hls;
  std::vector<std::string> segment_urls;
  // The last this many segments are a separate audio rendition's, joined
  // into kJoinedAudioName rather than after the picture.
  std::size_t audio_segments = 0;
  std::filesystem::path output;
  HttpClient client;
  MediaRequestHeaders headers;
  BroadcastSender<CoreEvent> events;
  // The job's stop flag, read before each segment; `stop` cuts every
  // request and retry pause short.
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::stop_token stop;
  std::chrono::milliseconds retry_base{500};
  MediaRunHooks hooks{};
  // The download's bucket (see SegmentRunState); null: unlimited.
  std::shared_ptr<RateLimiter> rate_limiter{};
  // Takes the bytes of the segments on disk and the total shown whenever
  // they changed, for the store: a row read after a crash shows them.
  // Empty: not kept.
  std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)> note_progress{};
  // Takes the figures the row was last shown (the bytes on disk or
  // arriving, the total when one is known) once every fetch of the run has
  // ended, however the run ends: a stopped run stores them, so its row
  // keeps them after a restart. Empty: not told.
  std::function<void(std::uint64_t shown, std::optional<std::uint64_t> total)> last_figures{};
};

// How often a run tells how far it got while segments arrive.
inline constexpr std::chrono::milliseconds kMediaProgressPeriod{500};

// UnknownError "Task panicked: {what the exception says}".
CoreError task_panic_error(const std::exception_ptr& error);

// <folder of output, or ".">/.velmora_downloader_hls_<id>
std::filesystem::path media_scratch_dir(const std::filesystem::path& output, const Uuid& id);

// The bytes of the first `count` segments whole in the scratch folder
// `scratch_dir` (what a run finds there at its start); 0 without it.
std::uint64_t whole_segment_bytes(const std::filesystem::path& scratch_dir, std::size_t count);

// The joined byte count, both joins together. Every kMediaProgressPeriod
// while it runs, DownloadProgress tells the bytes received so far, whole
// segments or not, once they changed. Stopped: InvalidOperation media_stopped_text, with
// every running fetch ended and no partial segment file left. A segment
// that failed for good: its error, once the fetches already running ended.
CoreResult<std::uint64_t> download_media_segments(const MediaSegmentsJob& job);

}  // namespace velmora
