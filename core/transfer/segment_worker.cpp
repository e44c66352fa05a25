#include "core/transfer/segment_worker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/net/auth_error.hpp"
#include "core/net/content_range.hpp"
#include "core/net/page_headers.hpp"
#include "core/net/passing_answer.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/part_file_open.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

constexpr std::uint64_t kMinBodyChunk = 16 * 1024;
constexpr std::uint64_t kMaxBodyChunk = 128 * 1024;

constexpr auto kProgressInterval = std::chrono::milliseconds(300);

std::shared_ptr<spdlog::logger> worker_log() {
  return log::logger(segment_worker_log_target);
}

void subtract_saturating(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
  std::uint64_t current = counter.load();
  while (!counter.compare_exchange_weak(current, current > amount ? current - amount : 0)) {
  }
}

// Why the transfer was ended from our side.
enum class StopCause { none, cancelled, paused, shutdown, aborted, range_full, failed };

class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

class SegmentRun {
 public:
  explicit SegmentRun(SegmentWorker worker)
      : w_(std::move(worker)), credited_(w_.segment.downloaded) {}

  SegmentRunResult execute();

 private:
  SegmentRunResult finish(CoreResult<SegmentDone> outcome) {
    return {std::move(outcome), w_.segment.downloaded, cure_, w_.segment.index,
            passing_,           retry_after_};
  }
  SegmentRunResult failure(CoreError error) { return finish(fail(std::move(error))); }
  SegmentRunResult success() { return finish(SegmentDone{w_.part_path, total_}); }
  SegmentRunResult io_failure() { return failure(io_error(errno)); }
  CoreError io_error(int error_number) {
    if (retry_cannot_cure(error_number)) cure_ = SegmentCure::none;
    return CoreError::io(os_error_text(error_number));
  }

  CoreStatus write_row(bool complete) {
    const Segment& s = w_.segment;
    auto written = w_.db_pool->update_segment(w_.download_id, s.index, s.downloaded, complete);
    if (!written && retry_cannot_cure(written.error())) cure_ = SegmentCure::none;
    return written;
  }
  // The segment becomes complete once its bytes are on stable storage, so
  // a crash never leaves a "complete" row over a part file still in cache.
  SegmentRunResult complete_segment();

  HttpRequest build_request();
  StopCause halt_cause() const;
  bool should_stop();
  bool on_head(const HttpResponse& response);
  bool on_whole_answer(const HttpResponse& response);
  bool covers_whole_file() const;
  bool take_whole_answer(const HttpResponse& response, bool file_changed);
  bool admitted(const HttpResponse& response);
  void version_changed(const VersionChange& change);
  void discover_total(const HttpResponse& response);
  bool on_body(std::span<const std::byte> chunk);
  bool take_tokens(std::uint64_t bytes);
  bool write_at(const std::byte* data, std::uint64_t length, std::uint64_t position);
  bool write_piece(const std::byte* data, std::uint64_t length);
  void keep_arrived(const std::byte* data, std::uint64_t length);
  bool after_chunk();
  void set_count(std::uint64_t count);
  CoreError body_error(std::string detail) const {
    return CoreError::bad_response(
        fmt::format("{} (segment {})", std::move(detail), w_.segment.index));
  }

  SegmentWorker w_;
  FileHandle file_;
  // What the shared counter holds for this segment.
  std::uint64_t credited_;
  std::uint64_t offset_ = 0;
  StopCause stop_ = StopCause::none;
  std::optional<CoreError> error_;
  SegmentCure cure_ = SegmentCure::retry;
  bool passing_ = false;
  std::optional<std::chrono::seconds> retry_after_;
  // The validator the request sent in If-Range.
  std::optional<ResourceValidator> if_range_;
  // Body bytes the answer announced, and those received in this run.
  std::optional<std::uint64_t> announced_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> total_;
  MonotonicClock::time_point progress_start_{};
};

void SegmentRun::set_count(std::uint64_t count) {
  if (count >= credited_) {
    w_.downloaded->fetch_add(count - credited_);
  } else {
    subtract_saturating(*w_.downloaded, credited_ - count);
  }
  credited_ = count;
  w_.segment.downloaded = count;
}

StopCause SegmentRun::halt_cause() const {
  if (w_.cancelled->load()) return StopCause::cancelled;
  if (w_.paused->load()) return StopCause::paused;
  if (w_.shutdown.stop_requested()) return StopCause::shutdown;
  if (w_.abort.stop_requested()) return StopCause::aborted;
  return StopCause::none;
}

bool SegmentRun::should_stop() {
  const StopCause cause = halt_cause();
  if (cause == StopCause::none) return false;
  if (stop_ == StopCause::none) stop_ = cause;
  return true;
}

HttpRequest SegmentRun::build_request() {
  const Segment& s = w_.segment;
  HttpRequest request;
  request.method = HttpMethod::get;
  request.url = w_.url;
  if (!w_.ask_ranges) {
    // Asked whole: the answer is taken as any whole answer is.
  } else if (has_known_end(s)) {
    const std::string range = fmt::format("bytes={}-{}", offset_, s.end);
    worker_log()->debug("Segment {} requesting range: {}", s.index, range);
    request.headers.emplace_back("Range", range);
  } else if (offset_ > 0) {
    request.headers.emplace_back("Range", fmt::format("bytes={}-", offset_));
  }
  // Only a continuation asks for the rest of one version: an answer to a
  // request from the segment's first byte replaces nothing on disk, and is
  // checked against the kept validator when it arrives.
  if (w_.ask_ranges && s.downloaded > 0 && w_.validator) {
    if_range_ = w_.validator->known();
    if (if_range_) request.headers.emplace_back("If-Range", if_range_->value);
  }
  request.page = PageContext{w_.download_url.value_or(w_.url), w_.cookies, w_.referrer};
  request.credentials = w_.credentials;
  request.timeout = TimeoutRule::stall;
  // Bigger chunks mean fewer writes and fewer limiter waits; under a limit
  // they stay near 1/64 of a second's worth so the rate still looks smooth.
  request.body_chunk_bytes = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(w_.rate_limiter->rate() / 64, kMinBodyChunk, kMaxBodyChunk));
  request.on_head = [this](const HttpResponse& response) { return on_head(response); };
  request.on_body = [this](std::span<const std::byte> chunk) { return on_body(chunk); };
  request.should_stop = [this] { return should_stop(); };
  return request;
}

bool SegmentRun::on_head(const HttpResponse& response) {
  progress_start_ = w_.clock->now();
  const unsigned status = response.status;
  const std::uint32_t index = w_.segment.index;
  if (status == 401 || status == 403) {
    error_ = authentication_error(w_.url, status);
    return false;
  }
  if (status < 200 || status > 299) {
    error_ = CoreError::server(static_cast<std::uint16_t>(status),
                               fmt::format("Failed to download segment {}", index));
    passing_ = is_passing_status(status);
    if (passing_) retry_after_ = retry_after(response.headers, std::chrono::system_clock::now());
    return false;
  }
  if (status == 206) {
    const auto text = response.headers.text("Content-Range");
    const auto range = text ? parse_content_range(*text) : std::nullopt;
    if (!range) {
      error_ = body_error("the partial answer does not say which bytes it holds");
      return false;
    }
    if (range->first != offset_) {
      error_ = body_error(
          fmt::format("the server sent bytes from {} instead of {}", range->first, offset_));
      return false;
    }
    if (w_.expected_size && range->total && *range->total != *w_.expected_size) {
      error_ = changed_resource_error(*w_.expected_size, *range->total);
      cure_ = SegmentCure::new_plan;
      return false;
    }
    if (!admitted(response)) return false;
    announced_ = range->last - range->first + 1;
  } else if (!on_whole_answer(response)) {
    return false;
  }
  if (!has_known_end(w_.segment)) discover_total(response);
  return true;
}

bool SegmentRun::covers_whole_file() const {
  const Segment& s = w_.segment;
  if (s.start != 0) return false;
  return !has_known_end(s) || !w_.expected_size || s.end + 1 >= *w_.expected_size;
}

bool SegmentRun::on_whole_answer(const HttpResponse& response) {
  // A whole answer starts at the resource's first byte: it continues
  // nothing, and it holds more than a segment that is part of the file.
  // Asked with If-Range, it is the server's word that the file is no
  // longer the one on disk, unless it shows the very same validator (then
  // it merely ignores ranges).
  const bool changed =
      if_range_ && compare_validator(*if_range_, response.headers) != ValidatorMatch::same;
  if (offset_ > 0 || !covers_whole_file()) return take_whole_answer(response, changed);

  announced_ = response.headers.number("Content-Length");
  if (has_known_end(w_.segment) && w_.expected_size && announced_ &&
      *announced_ != *w_.expected_size) {
    error_ = changed_resource_error(*w_.expected_size, *announced_);
    cure_ = SegmentCure::new_plan;
    return false;
  }
  if (!admitted(response)) return false;
  if (::ftruncate(file_.get(), 0) != 0) {
    error_ = io_error(errno);
    return false;
  }
  set_count(0);
  return true;
}

bool SegmentRun::take_whole_answer(const HttpResponse& response, bool file_changed) {
  const std::uint32_t index = w_.segment.index;
  if (file_changed) {
    const VersionChange change = version_change(*if_range_, response.headers);
    worker_log()->warn("Segment {}: the file changed on the server ({} was {}, now {})", index,
                       validator_header_name(change.kept.kind), change.kept.value,
                       change.now.value_or("absent"));
  }
  if (!w_.on_whole_answer) {
    if (file_changed) {
      version_changed(version_change(*if_range_, response.headers));
    } else {
      error_ = CoreError::bad_response(
          fmt::format("it ignored the byte range asked for segment {}", index));
    }
    return false;
  }
  const auto accept_ranges = response.headers.text("Accept-Ranges");
  const WholeAnswer answer{.index = index,
                           .file_changed = file_changed,
                           .length = response.headers.number("Content-Length"),
                           .announces_ranges = accept_ranges && *accept_ranges == "bytes",
                           .range_asked = w_.ask_ranges};
  auto target = w_.on_whole_answer(answer);
  if (!target) {
    if (!should_stop()) stop_ = StopCause::aborted;
    return false;
  }
  // The task has removed every part and set the shared counter to 0: this
  // run starts the one segment left, from nothing.
  file_.reset(open_part_file(target->part_path, O_RDWR | O_CREAT | O_TRUNC));
  if (file_.get() < 0) {
    error_ = io_error(errno);
    return false;
  }
  w_.part_path = std::move(target->part_path);
  w_.segment = target->segment;
  w_.expected_size = target->expected_size;
  credited_ = 0;
  offset_ = 0;
  if_range_.reset();
  announced_ = answer.length;
  received_ = 0;
  return admitted(response);
}

bool SegmentRun::admitted(const HttpResponse& response) {
  if (!w_.validator) return true;
  auto verdict = w_.validator->admit(response.headers);
  if (!verdict) {
    error_ = std::move(verdict).error();
    return false;
  }
  if (const auto& change = verdict.value()) {
    worker_log()->warn("Segment {}: the file changed on the server ({} was {}, now {})",
                       w_.segment.index, validator_header_name(change->kept.kind),
                       change->kept.value, change->now.value_or("absent"));
    version_changed(*change);
    return false;
  }
  return true;
}

void SegmentRun::version_changed(const VersionChange& change) {
  error_ = changed_version_error(change);
  cure_ = SegmentCure::restart;
}

void SegmentRun::discover_total(const HttpResponse& response) {
  if (const auto content_range = response.headers.text("Content-Range")) {
    if (const auto total = content_range_total(*content_range)) {
      worker_log()->info("Got total size from Content-Range: {} bytes", *total);
      total_ = *total;
      return;
    }
  }
  if (const auto length = response.headers.number("Content-Length")) {
    total_ = *length + offset_;
    worker_log()->info("Got total size from Content-Length: {} bytes", *total_);
  }
}

bool SegmentRun::take_tokens(std::uint64_t bytes) {
  while (true) {
    // The token is taken before the flags are read: a flag set after the
    // read wakes this very token.
    const std::stop_token wake = w_.wake->token();
    if (const StopCause cause = halt_cause(); cause != StopCause::none) {
      stop_ = cause;
      return false;
    }
    if (w_.rate_limiter->acquire_whole(bytes, wake)) return true;
  }
}

bool SegmentRun::write_at(const std::byte* data, std::uint64_t length, std::uint64_t position) {
  while (length > 0) {
    const ssize_t written = ::pwrite(file_.get(), data, length, static_cast<off_t>(position));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written == 0 ? CoreError::io("failed to write whole buffer") : io_error(errno);
      return false;
    }
    const auto count = static_cast<std::uint64_t>(written);
    data += count;
    length -= count;
    position += count;
  }
  return true;
}

bool SegmentRun::write_piece(const std::byte* data, std::uint64_t length) {
  if (!write_at(data, length, w_.segment.downloaded)) return false;
  w_.segment.downloaded += length;
  credited_ += length;
  received_ += length;
  w_.downloaded->fetch_add(length);
  return true;
}

// Bytes that had arrived when the run was stopped: written at once, without
// waiting for their turn at the limiter (which still counts them), so the
// next run asks from the end of the part instead of fetching them again.
// A cancel drops them.
void SegmentRun::keep_arrived(const std::byte* data, std::uint64_t length) {
  if (stop_ == StopCause::cancelled) return;
  w_.rate_limiter->charge_arrived(length);
  if (write_piece(data, length)) return;
  // The stop stands, not the failure: the part goes back to what is counted
  // and the next start meets the disk's trouble itself.
  worker_log()->warn("Segment {}: the bytes that arrived before the stop were not kept: {}",
                     w_.segment.index, error_ ? core_error_message(*error_) : "");
  error_.reset();
  if (::ftruncate(file_.get(), static_cast<off_t>(w_.segment.downloaded)) != 0) {
    worker_log()->warn("Segment {}: the part could not be cut back: {}", w_.segment.index,
                       os_error_text(errno));
  }
}

bool SegmentRun::on_body(std::span<const std::byte> chunk) {
  Segment& s = w_.segment;
  std::uint64_t room = chunk.size();
  if (const auto range = segment_length(s)) {
    room = std::min(room, *range - s.downloaded);
  } else if (announced_) {
    room = std::min(room, *announced_ - received_);
  }
  if (room == 0) {
    stop_ = StopCause::range_full;
    return false;
  }
  // Charged and written piece by piece: at low rates a whole chunk is too
  // big a step for the limit to hold over single seconds.
  const std::uint64_t piece_limit = w_.rate_limiter->piece_bytes();
  for (std::uint64_t done = 0; done < room;) {
    const std::uint64_t piece = std::min(room - done, piece_limit);
    if (!take_tokens(piece)) {
      keep_arrived(chunk.data() + done, room - done);
      // Kept: the client reads on what has arrived, then ends the transfer.
      return stop_ != StopCause::cancelled && room == chunk.size();
    }
    if (!write_piece(chunk.data() + done, piece)) {
      stop_ = StopCause::failed;
      return false;
    }
    done += piece;
  }
  if (!after_chunk()) return false;
  // More than the range holds: the rest belongs to no one.
  if (room < chunk.size()) {
    stop_ = StopCause::range_full;
    return false;
  }
  return true;
}

bool SegmentRun::after_chunk() {
  const MonotonicClock::time_point now = w_.clock->now();
  if (now - progress_start_ >= kProgressInterval) {
    w_.event_sender.send(
        events::SegmentProgress{w_.download_id, w_.segment.index, w_.segment.downloaded});
    // Only noted: the store writes every running segment's count together,
    // and a store too busy to take it never stops the transfer.
    w_.db_pool->note_segment_progress(w_.download_id, w_.segment.index, w_.segment.downloaded);
    progress_start_ = now;
  }
  return true;
}

SegmentRunResult SegmentRun::complete_segment() {
  if (::fsync(file_.get()) != 0) return io_failure();
  w_.segment.complete = true;
  if (auto written = write_row(true); !written) return failure(std::move(written).error());
  return success();
}

SegmentRunResult SegmentRun::execute() {
  Segment& s = w_.segment;
  worker_log()->info("Starting segment {} for download {} (bytes {}-{})", s.index,
                     uuid_text(w_.download_id), s.start, s.end);
  if (s.complete) {
    worker_log()->info("Segment {} already complete", s.index);
    return success();
  }

  file_.reset(open_part_file(w_.part_path, O_RDWR | O_CREAT));
  if (file_.get() < 0) return io_failure();
  struct stat info {};
  if (::fstat(file_.get(), &info) != 0) return io_failure();
  auto on_disk = static_cast<std::uint64_t>(info.st_size);
  const auto range = segment_length(s);
  if (range && on_disk > *range) {
    worker_log()->warn("Segment {} part file holds {} bytes, more than its {}; starting it again",
                       s.index, on_disk, *range);
    if (::ftruncate(file_.get(), 0) != 0) return io_failure();
    on_disk = 0;
  }
  // The part file is the truth: the counts follow it, whatever they said.
  set_count(on_disk);
  if (on_disk > 0) worker_log()->info("Resuming segment {} from byte {}", s.index, on_disk);
  offset_ = s.start + s.downloaded;
  if (range && s.downloaded == *range) return complete_segment();

  // A shutdown or an early end of the task cuts a wait for tokens short.
  const auto wake_all = [wake = w_.wake] { wake->wake(); };
  std::stop_callback on_shutdown(w_.shutdown, wake_all);
  std::stop_callback on_abort(w_.abort, wake_all);

  const HttpRequest request = build_request();
  auto answer = w_.client.perform(request);
  if (!answer) {
    // What arrived before a reset stays in the part: the next run goes on
    // from there.
    passing_ = answer.error().connection_reset;
    return failure(network_error(answer.error()));
  }
  if (error_) return failure(std::move(*error_));

  switch (stop_) {
    case StopCause::cancelled:
    case StopCause::aborted:
      worker_log()->info("Segment {} cancelled", s.index);
      if (auto written = write_row(false); !written) return failure(std::move(written).error());
      return failure(CoreError::download_cancelled());
    case StopCause::paused:
    case StopCause::shutdown:
      worker_log()->info("Segment {} paused", s.index);
      if (auto written = write_row(false); !written) return failure(std::move(written).error());
      return failure(CoreError::download_paused());
    case StopCause::none:
    case StopCause::range_full:
    case StopCause::failed:
      break;
  }

  // The range may have changed with the answer (the download became one
  // segment).
  const auto wanted = segment_length(s);
  if (wanted && s.downloaded != *wanted) {
    return failure(CoreError::network(fmt::format(
        "segment {} ended early: {} of its {} bytes arrived", s.index, s.downloaded, *wanted)));
  }
  if (!wanted && announced_ && received_ != *announced_) {
    return failure(CoreError::network(
        fmt::format("segment {} ended early: {} of the {} bytes announced arrived", s.index,
                    received_, *announced_)));
  }
  if (auto done = complete_segment(); !done.outcome) return done;
  worker_log()->info("Segment {} complete ({} bytes)", s.index, s.downloaded);
  return success();
}

}  // namespace

SegmentWorker new_segment_worker(
    Uuid download_id, Segment segment, std::string url, const std::filesystem::path& scratch_dir,
    HttpClient client, std::shared_ptr<RateLimiter> rate_limiter,
    std::shared_ptr<Persistence> db_pool, BroadcastSender<CoreEvent> event_sender,
    std::shared_ptr<std::atomic<bool>> paused, std::shared_ptr<std::atomic<bool>> cancelled,
    std::shared_ptr<std::atomic<std::uint64_t>> downloaded,
    std::optional<BasicCredentials> credentials, std::optional<std::string> cookies) {
  SegmentWorker worker{.download_id = download_id,
                       .segment = segment,
                       .url = std::move(url),
                       .part_path = part_file_path(scratch_dir, download_id, segment.index),
                       .client = std::move(client),
                       .rate_limiter = std::move(rate_limiter),
                       .db_pool = std::move(db_pool),
                       .event_sender = std::move(event_sender),
                       .paused = std::move(paused),
                       .cancelled = std::move(cancelled),
                       .downloaded = std::move(downloaded),
                       .credentials = std::move(credentials),
                       .cookies = std::move(cookies)};
  return worker;
}

SegmentRunResult run_segment_worker(SegmentWorker worker) {
  SegmentRun run(std::move(worker));
  return run.execute();
}

CoreError changed_resource_error(std::uint64_t expected, std::uint64_t now) {
  return CoreError::file_changed(
      fmt::format("it is now {} bytes, it was {} bytes when the download began. Retrying the "
                  "download starts the file again",
                  now, expected));
}

CoreError changed_version_error(const VersionChange& change) {
  const std::string_view header = validator_header_name(change.kept.kind);
  const std::string what =
      change.now ? fmt::format("its {} is now {}, it was {} when the download began", header,
                               *change.now, change.kept.value)
                 : fmt::format("it no longer has the {} {} it had when the download began", header,
                               change.kept.value);
  return CoreError::file_changed(
      fmt::format("{}. Retrying the download starts the file again", what));
}

bool retry_cannot_cure(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EFBIG:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

bool retry_cannot_cure(const CoreError& error) {
  // SQLite's words for SQLITE_FULL, the only code the store passes on as text.
  return error.kind == CoreErrorKind::DatabaseError &&
         error.text.find("database or disk is full") != std::string::npos;
}

}  // namespace velmora
