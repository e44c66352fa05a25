#pragma once

// The transfer of one byte range of a download into its part file.
//
// A worker resumes from what the part file holds, sends one ranged GET,
// and writes the body straight from libcurl's buffer into the file, each
// chunk charged to the download's rate limiter first. It never writes past
// its range, and a segment only counts as complete when its part file
// holds exactly its range (or, for an open end, exactly what the answer
// announced): a short body or an answer that started elsewhere is a
// failure, never a silently wrong file. A whole answer to a request for
// part of the file is handed to the task, which turns the download into one
// segment written from that answer (core/transfer/whole_answer.hpp). Pause,
// cancel and shutdown are noticed per chunk and while the transfer waits for
// data; what has arrived by then is still written unless it is a cancel, so
// a resume asks from the end of the part. Neither a changed size nor a changed validator lets bytes
// of another version of the file join those on disk.
//
// Runs on the calling thread and blocks until the transfer ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/runtime/clock.hpp"
#include "core/store/persistence.hpp"
#include "core/transfer/download_signals.hpp"
#include "core/transfer/kept_validator.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "core/transfer/whole_answer.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* segment_worker_log_target = "velmora_core::engine::segment_worker";

struct SegmentWorker {
  Uuid download_id{};
  Segment segment;  // the worker's own copy, updated as it runs
  std::string url;
  std::filesystem::path part_path;
  HttpClient client;
  std::shared_ptr<RateLimiter> rate_limiter;
  std::shared_ptr<Persistence> db_pool;
  BroadcastSender<CoreEvent> event_sender;
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
  std::optional<BasicCredentials> credentials;
  std::optional<std::string> cookies;
  // The page the download came from: sent as Referer.
  std::optional<std::string> referrer{};
  // The download's own address when `url` is where a redirect led: the
  // cookies, the credentials and the whole Referer go only to its origin.
  // Absent: `url` is the download's own address.
  std::optional<std::string> download_url{};

  // The size the download is known to have. A partial answer naming
  // another total means the file changed on the server: its bytes must not
  // be spliced onto the ones already received.
  std::optional<std::uint64_t> expected_size{};
  // The version of the download's bytes on disk, shared by its segments. A
  // request that continues a part asks for the rest only of that version
  // (If-Range); an answer of another version writes nothing and fails the
  // download. Null: nothing is checked.
  std::shared_ptr<KeptValidator> validator{};
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  std::stop_token shutdown{};
  // The download task ends this worker early (another segment failed for
  // good); it then reports a cancel that nobody reads.
  std::stop_token abort{};
  std::shared_ptr<MonotonicClock> clock = system_clock();
  // Takes a whole answer to a request for part of the file (see
  // whole_answer.hpp). None: such an answer fails the run.
  WholeAnswerHandler on_whole_answer{};
  // False: the server sends the file whole (range_note.hpp), so neither
  // Range nor If-Range is sent; the answer then restarts the part.
  bool ask_ranges = true;
};

SegmentWorker new_segment_worker(
    Uuid download_id, Segment segment, std::string url, const std::filesystem::path& scratch_dir,
    HttpClient client, std::shared_ptr<RateLimiter> rate_limiter,
    std::shared_ptr<Persistence> db_pool, BroadcastSender<CoreEvent> event_sender,
    std::shared_ptr<std::atomic<bool>> paused, std::shared_ptr<std::atomic<bool>> cancelled,
    std::shared_ptr<std::atomic<std::uint64_t>> downloaded,
    std::optional<BasicCredentials> credentials, std::optional<std::string> cookies);

struct SegmentDone {
  std::filesystem::path part_path;
  // Only for an open-ended segment whose answer gave the resource's size.
  std::optional<std::uint64_t> total;
};

// What may still bring a failed run to an end.
enum class SegmentCure {
  retry,     // running the segment again may succeed
  none,      // no run can: the download fails at once (a full disk)
  new_plan,  // the file changed size: the parts can never be completed
  restart,   // another version of the file answered: start it afresh
};

struct SegmentRunResult {
  CoreResult<SegmentDone> outcome;
  // The segment's count when the run ended: what its part file holds.
  std::uint64_t downloaded = 0;
  SegmentCure cure = SegmentCure::retry;
  // The segment the run ended with: another one than it began with when
  // the download became one segment during the run.
  std::uint32_t index = 0;
  // The run failed with a passing answer (core/net/passing_answer.hpp): a
  // busy server's status or a reset connection.
  bool passing = false;
  // The Retry-After of that answer, when it had one.
  std::optional<std::chrono::seconds> retry_after{};
};

SegmentRunResult run_segment_worker(SegmentWorker worker);

// The error of a resource whose size changed since the download began.
CoreError changed_resource_error(std::uint64_t expected, std::uint64_t now);

// The same for a resource of the same size whose validator changed.
CoreError changed_version_error(const VersionChange& change);

// Whether a failure with this errno value stays whatever the engine tries
// again: a full disk or quota, a read-only or refused place, a file the
// system will not let grow.
bool retry_cannot_cure(int error_number);

// The same for a failed store write (a full disk under the database).
bool retry_cannot_cure(const CoreError& error);

}  // namespace velmora
