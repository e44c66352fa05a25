#include "core/media/media_fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/net/content_range.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/sleep.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// An open segment part file, kept as it is: a stopped segment goes on from
// its end. Closed when destroyed.
class PartFile {
 public:
  explicit PartFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)),
        error_(fd_ < 0 ? errno : 0) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int error() const { return error_; }

  std::optional<std::uint64_t> size() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      error_ = errno;
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
  }

  // Empties the part: the answer starts from the segment's first byte.
  bool truncate() {
    if (::ftruncate(fd_, 0) == 0) return true;
    error_ = errno;
    return false;
  }

  bool write(std::span<const std::byte> chunk) {
    const auto* data = reinterpret_cast<const char*>(chunk.data());
    std::size_t left = chunk.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        return false;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

  // Closing can report a late write error (quota, network file systems).
  bool close() {
    if (fd_ < 0) return true;
    const int result = ::close(std::exchange(fd_, -1));
    if (result != 0 && error_ == 0) error_ = errno;
    return result == 0;
  }

 private:
  int fd_;
  int error_;
};

// One segment's bytes in the run's `shown`: those of its part.
struct PartCount {
  SegmentRunState& run;
  std::uint64_t counted = 0;

  void add(std::uint64_t bytes) {
    counted += bytes;
    run.shown.fetch_add(bytes);
  }
  void drop() { run.shown.fetch_sub(std::exchange(counted, 0)); }
};

struct Attempt {
  std::optional<std::uint64_t> bytes;
  std::string error;
  // The part cannot be trusted: it is emptied, and the next attempt starts
  // at once, without a pause or a warning.
  bool write_failed = false;
  bool stopped = false;
};

// A 416 to a request from the part's end: the part already holds the whole
// segment when the server's length is that end.
bool part_is_whole(const HttpResponse& response, std::uint64_t offset) {
  const auto text = response.headers.text("Content-Range");
  return text && content_range_total(*text) == offset;
}

Attempt attempt_once(SegmentRunState& run, const std::string& url,
                     const std::filesystem::path& part, std::size_t index, PartCount& count,
                     const std::stop_token& stop) {
  Attempt outcome;
  PartFile file(part);
  const std::optional<std::uint64_t> held = file.is_open() ? file.size() : std::nullopt;
  if (!held) {
    outcome.write_failed = true;
    outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    return outcome;
  }
  const std::uint64_t offset = *held;
  std::uint64_t length = offset;
  bool head_ok = false;
  bool sink_failed = false;

  HttpRequest request = media_segment_request(url, run.headers);
  if (offset > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", offset));
  request.on_head = [&](const HttpResponse& head) {
    head_ok = head.status >= 200 && head.status <= 299;
    if (!head_ok) return false;
    const auto announced = head.headers.number("Content-Length");
    if (head.status == 206 && offset > 0) {
      const auto text = head.headers.text("Content-Range");
      const auto range = text ? parse_content_range(*text) : std::nullopt;
      if (!range || range->first != offset) {
        outcome.error = fmt::format("body error: the server sent bytes from {} instead of {}",
                                    range ? range->first : 0, offset);
        sink_failed = true;
        return false;
      }
      if (range->total) {
        run.progress.set_length(index, *range->total);
      } else if (announced) {
        run.progress.set_length(index, offset + *announced);
      }
      return true;
    }
    // The whole segment, whatever was asked: what the part held goes.
    if (offset > 0) {
      if (!file.truncate()) {
        sink_failed = true;
        return false;
      }
      count.drop();
      length = 0;
    }
    if (announced) run.progress.set_length(index, *announced);
    return true;
  };
  request.on_body = [&](std::span<const std::byte> chunk) {
    if (stop.stop_requested()) return false;
    if (run.rate_limiter && !run.rate_limiter->acquire_whole(chunk.size(), stop)) return false;
    if (!file.write(chunk)) {
      sink_failed = true;
      return false;
    }
    length += chunk.size();
    count.add(chunk.size());
    run.received.fetch_add(chunk.size());
    return true;
  };
  request.should_stop = [&] { return stop.stop_requested(); };

  auto response = run.client.perform(request);
  if (stop.stop_requested()) {
    outcome.stopped = true;
    return outcome;
  }
  if (!response) {
    outcome.error =
        fmt::format("{}: {}", head_ok ? "body error" : "network error", response.error().message);
    return outcome;
  }
  if (sink_failed) {
    outcome.write_failed = true;
    if (outcome.error.empty()) {
      outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    }
    return outcome;
  }
  if (response->status == 416 && offset > 0 && part_is_whole(*response, offset)) {
    outcome.bytes = offset;
  } else if (response->status < 200 || response->status > 299) {
    // A part the server cannot go on from is begun again.
    outcome.write_failed = response->status == 416;
    outcome.error =
        fmt::format("HTTP {} for segment {}/{}", response->status, index + 1, run.segment_count);
    return outcome;
  } else if (response->stopped != HttpStop::none) {
    outcome.error = "body error: transfer ended early";
    return outcome;
  }
  if (!file.close()) {
    outcome.write_failed = true;
    outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    return outcome;
  }
  outcome.bytes = length;
  return outcome;
}

void report_success(SegmentRunState& run, std::size_t index, std::uint64_t length) {
  run.bytes.fetch_add(length);
  run.done.fetch_add(1);
  run.progress.set_length(index, length);
  std::optional<events::DownloadProgress> sent;
  const events::DownloadProgress progress = media_send_progress(run, sent);
  const std::size_t number = index + 1;
  if (index < 3 || number % 50 == 0 || number == run.segment_count) {
    media_log()->info("[{}] Segment {}/{} done ({} bytes, {:.1f} MB/s)",
                      media_protocol_name(run.protocol), number, run.segment_count, length,
                      static_cast<double>(progress.speed) / 1048576.0);
  }
}

}  // namespace

events::DownloadProgress media_send_progress(SegmentRunState& run,
                                             std::optional<events::DownloadProgress>& last) {
  std::lock_guard order(run.progress_order);
  events::DownloadProgress progress = run.progress.figures(
      run.download_id, run.shown.load(), run.received.load(), std::chrono::steady_clock::now());
  if (last != progress) {
    run.events.send(progress);
    last = progress;
  }
  return progress;
}

HttpRequest media_segment_request(const std::string& url, const MediaRequestHeaders& headers) {
  return media_request(url, headers);
}

std::string segment_file_name(std::size_t index) {
  return fmt::format("seg_{:06}.ts", index);
}

std::filesystem::path segment_part_path(const std::filesystem::path& segment_file) {
  std::filesystem::path part = segment_file;
  part += ".part";
  return part;
}

std::string retry_pause_text(std::chrono::milliseconds pause) {
  const auto ms = pause.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  return fmt::format("{}s", static_cast<double>(ms) / 1000.0);
}

std::optional<CoreResult<std::uint64_t>> fetch_media_segment(SegmentRunState& run,
                                                             const std::string& url,
                                                             const std::filesystem::path& file,
                                                             std::size_t index,
                                                             std::stop_token stop) {
  const std::filesystem::path part = segment_part_path(file);
  // What an earlier run left of this segment is already shown.
  std::error_code unmeasured;
  const auto held = std::filesystem::file_size(part, unmeasured);
  PartCount count{run, unmeasured ? 0 : held};
  std::string last_error;
  for (unsigned attempt = 0; attempt < kSegmentAttempts; ++attempt) {
    Attempt outcome = attempt_once(run, url, part, index, count, stop);
    if (outcome.bytes) {
      std::error_code renamed;
      std::filesystem::rename(part, file, renamed);
      if (!renamed) {
        report_success(run, index, *outcome.bytes);
        return CoreResult<std::uint64_t>(*outcome.bytes);
      }
      outcome.write_failed = true;
      outcome.error = fmt::format("write error: {}", renamed.message());
    }
    // A part is kept for the next attempt or run, which go on from its end,
    // unless it cannot be trusted or holds nothing.
    if (outcome.write_failed) count.drop();
    if (count.counted == 0) {
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
    }
    if (outcome.stopped) return std::nullopt;
    last_error = std::move(outcome.error);
    if (outcome.write_failed || attempt + 1 == kSegmentAttempts) continue;

    const std::chrono::milliseconds pause = run.retry_base * (1 << attempt);
    media_log()->warn("[{}] Segment {}/{} attempt {} failed, retrying in {}",
                      media_protocol_name(run.protocol), index + 1, run.segment_count, attempt + 1,
                      retry_pause_text(pause));
    if (!sleep_for(stop, pause)) return std::nullopt;
  }
  run.failed.store(true);
  return CoreResult<std::uint64_t>(fail(CoreError::unknown(last_error)));
}

}  // namespace velmora
