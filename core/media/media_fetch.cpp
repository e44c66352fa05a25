#include "core/media/media_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/runtime/sleep.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// An open segment part file; closed when destroyed.
class PartFile {
 public:
  explicit PartFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
        error_(fd_ < 0 ? errno : 0) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int error() const { return error_; }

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

struct Attempt {
  std::optional<std::uint64_t> bytes;
  // Body bytes written, counted in the run's `shown` as they came.
  std::uint64_t received = 0;
  std::string error;
  // A failed write is retried at once, without a pause or a warning.
  bool write_failed = false;
  bool stopped = false;
};

Attempt attempt_once(SegmentRunState& run, const std::string& url,
                     const std::filesystem::path& part, std::size_t index,
                     const std::stop_token& stop) {
  Attempt outcome;
  PartFile file(part);
  if (!file.is_open()) {
    outcome.write_failed = true;
    outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    return outcome;
  }
  bool head_ok = false;
  bool sink_failed = false;

  HttpRequest request = media_segment_request(url, run.headers);
  request.on_head = [&](const HttpResponse& head) {
    head_ok = head.status >= 200 && head.status <= 299;
    return head_ok;
  };
  request.on_body = [&](std::span<const std::byte> chunk) {
    if (stop.stop_requested()) return false;
    if (run.rate_limiter && !run.rate_limiter->acquire_whole(chunk.size(), stop)) return false;
    if (!file.write(chunk)) {
      sink_failed = true;
      return false;
    }
    outcome.received += chunk.size();
    run.shown.fetch_add(chunk.size());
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
    outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    return outcome;
  }
  if (response->status < 200 || response->status > 299) {
    outcome.error =
        fmt::format("HTTP {} for segment {}/{}", response->status, index + 1, run.segment_count);
    return outcome;
  }
  if (response->stopped != HttpStop::none) {
    outcome.error = "body error: transfer ended early";
    return outcome;
  }
  if (!file.close()) {
    outcome.write_failed = true;
    outcome.error = fmt::format("write error: {}", std::strerror(file.error()));
    return outcome;
  }
  outcome.bytes = outcome.received;
  return outcome;
}

void report_success(SegmentRunState& run, std::size_t index, std::uint64_t length) {
  run.bytes.fetch_add(length);
  run.done.fetch_add(1);
  const events::DownloadProgress progress = media_run_progress(run);
  run.events.send(progress);
  const std::size_t number = index + 1;
  if (index < 3 || number % 50 == 0 || number == run.segment_count) {
    media_log()->info("[{}] Segment {}/{} done ({} bytes, {:.1f} MB/s)",
                      media_protocol_name(run.protocol), number, run.segment_count, length,
                      static_cast<double>(progress.speed) / 1048576.0);
  }
}

}  // namespace

events::DownloadProgress media_run_progress(const SegmentRunState& run) {
  const std::uint64_t shown = run.shown.load();
  const std::uint64_t bytes = run.bytes.load();
  const std::uint64_t done = run.done.load();
  const auto now = std::chrono::steady_clock::now();
  double elapsed =
      now < run.started ? 0.0 : std::chrono::duration<double>(now - run.started).count();
  if (elapsed < 0.01) elapsed = 0.01;
  const double rate = static_cast<double>(shown) / elapsed;
  const std::uint64_t speed = rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(rate);
  std::optional<std::uint64_t> total;
  if (done > 0) total = std::max((bytes / done) * run.segment_count, shown);
  std::optional<std::uint64_t> eta;
  if (speed > 0 && total) eta = (*total - shown) / speed;
  return events::DownloadProgress{run.download_id, shown, total, speed, eta};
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
  std::string last_error;
  for (unsigned attempt = 0; attempt < kSegmentAttempts; ++attempt) {
    Attempt outcome = attempt_once(run, url, part, index, stop);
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
    // Nothing of this attempt stays: its bytes are no longer shown.
    run.shown.fetch_sub(outcome.received);
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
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
