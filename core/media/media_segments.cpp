#include "core/media/media_segments.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/media/media_fetch.hpp"
#include "core/media/media_join.hpp"
#include "core/media/media_scratch.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/sleep.hpp"
#include "core/runtime/stop_semaphore.hpp"
#include "core/runtime/task.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// Segment numbers on their way from the spawn loop to the workers, each
// with the permit it was handed out under.
class SegmentQueue {
 public:
  struct Item {
    std::size_t index = 0;
    SemaphorePermit permit;
  };

  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_one();
  }

  // No more numbers will come; the workers end once the queue is empty.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // nullopt once the queue is closed and empty, or at once on a stop.
  std::optional<Item> pop(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); });
    if (stop.stop_requested() || items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Item> items_;
  bool closed_ = false;
};

// What the workers found, taken in the order the segments finished.
class SegmentOutcomes {
 public:
  explicit SegmentOutcomes(MediaProtocol protocol) : kind_(media_protocol_name(protocol)) {}

  void record(std::optional<CoreResult<std::uint64_t>> result) {
    if (!result) {
      stopped_.store(true);
      return;
    }
    if (result->ok()) return;
    const CoreError& error = result->error();
    if (error.kind == CoreErrorKind::UnknownError && error.text.starts_with("Task panicked: ")) {
      media_log()->error("[{}] Task panicked: {}", kind_, error.text.substr(15));
    } else {
      media_log()->error("[{}] Segment failed: {}", kind_, core_error_message(error));
    }
    std::lock_guard lock(mutex_);
    if (!first_error_) first_error_ = error;
  }

  bool any_stopped() const { return stopped_.load(); }
  std::optional<CoreError> first_error() const {
    std::lock_guard lock(mutex_);
    return first_error_;
  }

 private:
  const char* kind_;
  mutable std::mutex mutex_;
  std::optional<CoreError> first_error_;
  std::atomic<bool> stopped_{false};
};

// The total the row was last shown, kept in the scratch folder so that a
// resumed run never shows less.
constexpr const char* kShownTotalName = "total";

std::optional<std::uint64_t> read_shown_total(const ScratchFolder& scratch) {
  std::ifstream in(scratch.file(kShownTotalName));
  std::uint64_t total = 0;
  if (in >> total) return total;
  return std::nullopt;
}

void keep_shown_total(const ScratchFolder& scratch, std::uint64_t total) {
  auto file = scratch.create_fresh(kShownTotalName);
  if (!file) return;
  const std::string text = std::to_string(total);
  // A torn write reads as no total: the row then only waits for one.
  (void)!::write(file->get(), text.data(), text.size());
}

// The order segments are handed out in: the first of each track, then
// the rest in order. A total shows once every track knows one length, so
// a separate audio fetched after the whole picture left the row without
// one for most of the run.
std::vector<std::size_t> fetch_order(std::size_t count, std::size_t audio_segments) {
  const std::size_t audio_first = count - std::min(audio_segments, count);
  std::vector<std::size_t> order;
  order.reserve(count);
  if (count > 0) order.push_back(0);
  if (audio_first > 0 && audio_first < count) order.push_back(audio_first);
  for (std::size_t i = 1; i < count; ++i) {
    if (i != audio_first) order.push_back(i);
  }
  return order;
}

using NoteProgress = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// Tells the row how far the run got while segments arrive (a segment's own
// event comes only once it is whole), and the store the bytes of whole
// segments on disk with the total shown.
void report_run_progress(SegmentRunState& run, const ScratchFolder& scratch,
                         std::optional<std::uint64_t> kept_total, const NoteProgress& note_progress,
                         const std::stop_token& stop) {
  std::optional<events::DownloadProgress> told;
  std::uint64_t noted = 0;
  std::optional<std::uint64_t> noted_total;
  while (sleep_for(stop, kMediaProgressPeriod)) {
    const events::DownloadProgress progress = media_send_progress(run, told);
    if (progress.total && progress.total != kept_total) {
      keep_shown_total(scratch, *progress.total);
      kept_total = progress.total;
    }
    const std::uint64_t on_disk = run.bytes.load();
    if (note_progress && (on_disk != noted || progress.total != noted_total)) {
      note_progress(on_disk, progress.total);
      noted = on_disk;
      noted_total = progress.total;
    }
  }
}

// A segment is whole once its file is under its own name (a fetch writes
// the part path and renames it at the end): its length, nullopt while
// there is none to measure.
std::optional<std::uint64_t> whole_segment_length(const std::filesystem::path& file) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  if (missing) return std::nullopt;
  return size;
}

CoreResult<std::uint64_t> fetch_and_join(const MediaSegmentsJob& job, const ScratchFolder& scratch,
                                         SegmentRunState& run, const std::vector<bool>& whole,
                                         std::optional<std::uint64_t> shown_total) {
  const std::size_t count = job.segment_urls.size();
  const char* kind = media_protocol_name(job.protocol);
  // Ends every fetch of this run: the job's abort, or a stop seen by the
  // spawn loop. Declared before the workers so it outlives them.
  std::stop_source run_stop;
  std::stop_callback forward_abort(job.stop, [&] { run_stop.request_stop(); });
  // Stopped and joined when this phase returns, before its outcome is
  // announced.
  const Task report(fmt::format("media-progress-{}", uuid_text(job.download_id)),
                    [&run, &scratch, shown_total, &note = job.note_progress](std::stop_token stop) {
                      report_run_progress(run, scratch, shown_total, note, stop);
                    });
  StopSemaphore permits(kParallelSegments);
  SegmentQueue queue;
  SegmentOutcomes outcomes(job.protocol);
  // At most kParallelSegments threads for the whole run, however long the
  // stream: each takes segment numbers from the queue until it is closed.
  std::vector<Task> workers;
  workers.reserve(kParallelSegments);
  auto worker = [&run, &queue, &outcomes, &hooks = job.hooks, &urls = job.segment_urls, &scratch,
                 stop = run_stop.get_token()](std::stop_token) {
    while (std::optional<SegmentQueue::Item> item = queue.pop(stop)) {
      const std::size_t i = item->index;
      std::optional<CoreResult<std::uint64_t>> result;
      try {
        if (hooks.before_segment_fetch) hooks.before_segment_fetch(i);
        result = fetch_media_segment(run, urls[i], scratch.file(segment_file_name(i)), i, stop);
      } catch (...) {
        result = CoreResult<std::uint64_t>(fail(task_panic_error(std::current_exception())));
      }
      item->permit.reset();
      outcomes.record(std::move(result));
    }
  };
  // Stops and joins the workers on every way out, so no fetch outlives the
  // run and no part file is left half written.
  struct JoinAll {
    std::stop_source& stop;
    SegmentQueue& queue;
    std::vector<Task>& workers;
    bool stop_fetches = true;
    ~JoinAll() {
      if (stop_fetches) stop.request_stop();
      queue.close();
      for (Task& task : workers) task.join();
    }
  } join_all{run_stop, queue, workers};

  auto stopped = [&](std::size_t index) {
    media_log()->info("[{}] Cancel detected before segment {}, aborting remaining", kind,
                      index + 1);
    return fail(CoreError::invalid_operation(media_stopped_text));
  };

  for (const std::size_t i : fetch_order(count, job.audio_segments)) {
    if (job.stop_flag->load() || run_stop.stop_requested()) return stopped(i);
    if (whole[i]) continue;
    if (run.failed.load()) break;

    SemaphorePermit permit = SemaphorePermit::acquire(permits, run_stop.get_token());
    if (!permit) return stopped(i);
    if (workers.size() < kParallelSegments) {
      workers.emplace_back(fmt::format("media-segments-{}", workers.size()), worker);
    }
    queue.push({.index = i, .permit = std::move(permit)});
  }

  // The segments handed out run to their end.
  join_all.stop_fetches = false;
  queue.close();
  for (Task& task : workers) task.join();

  if (std::optional<CoreError> error = outcomes.first_error()) return fail(std::move(*error));
  if (outcomes.any_stopped() || run_stop.stop_requested()) {
    return fail(CoreError::invalid_operation(media_stopped_text));
  }

  for (std::size_t i = 0; i < count; ++i) {
    std::error_code ignored;
    if (!std::filesystem::exists(scratch.file(segment_file_name(i)), ignored)) {
      std::filesystem::remove_all(scratch.path(), ignored);
      return fail(
          CoreError::invalid_operation(fmt::format("Missing segment {} after download", i + 1)));
    }
  }

  media_log()->info("[{}] All {} segments downloaded, merging...", kind, count);
  if (job.hooks.before_join) job.hooks.before_join();
  const std::size_t audio = std::min(job.audio_segments, count);
  CoreResult<std::uint64_t> picture =
      join_segment_files(scratch, 0, count - audio, kJoinedStreamName);
  if (!picture || audio == 0) return picture;
  CoreResult<std::uint64_t> sound =
      join_segment_files(scratch, count - audio, count, kJoinedAudioName);
  if (!sound) return sound;
  return *picture + *sound;
}

}  // namespace

CoreError task_panic_error(const std::exception_ptr& error) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return CoreError::unknown(fmt::format("Task panicked: {}", what));
}

std::filesystem::path media_scratch_dir(const std::filesystem::path& output, const Uuid& id) {
  std::filesystem::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  return folder / fmt::format(".velmora_downloader_hls_{}", uuid_text(id));
}

std::uint64_t whole_segment_bytes(const std::filesystem::path& scratch_dir, std::size_t count) {
  std::uint64_t bytes = 0;
  std::error_code missing;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(scratch_dir, missing))) {
    return 0;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto size = whole_segment_length(scratch_dir / segment_file_name(i))) bytes += *size;
  }
  return bytes;
}

CoreResult<std::uint64_t> download_media_segments(const MediaSegmentsJob& job) {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t count = job.segment_urls.size();
  const char* kind = media_protocol_name(job.protocol);
  media_log()->info("[{}] Starting segment download: {} segments, {} parallel, to {}", kind, count,
                    kParallelSegments, job.output.string());

  auto opened = ScratchFolder::open(media_scratch_dir(job.output, job.download_id));
  if (!opened) return fail(std::move(opened).error());
  const ScratchFolder scratch = std::move(opened).value();

  SegmentRunState run{.download_id = job.download_id,
                      .protocol = job.protocol,
                      .segment_count = count,
                      .started = started,
                      .client = job.client,
                      .headers = job.headers,
                      .events = job.events,
                      .retry_base = job.retry_base,
                      .rate_limiter = job.rate_limiter};

  // Everything earlier runs left is shown from the first figure on: whole
  // segments, the parts that their segments go on from, and the total.
  const std::optional<std::uint64_t> shown_total = read_shown_total(scratch);
  run.progress.plan(count, job.audio_segments, started, shown_total);
  std::vector<bool> whole(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::filesystem::path file = scratch.file(segment_file_name(i));
    std::error_code missing;
    if (const auto size = whole_segment_length(file)) {
      run.bytes.fetch_add(*size);
      run.shown.fetch_add(*size);
      run.done.fetch_add(1);
      run.progress.set_length(i, *size);
      whole[i] = true;
    } else if (std::filesystem::exists(file, missing)) {
      whole[i] = true;
    } else if (const auto held = std::filesystem::file_size(segment_part_path(file), missing);
               !missing) {
      run.shown.fetch_add(held);
    }
  }

  CoreResult<std::uint64_t> result = fetch_and_join(job, scratch, run, whole, shown_total);
  if (job.last_figures) {
    // Every fetch has ended: the parts hold all they will.
    std::lock_guard order(run.progress_order);
    const events::DownloadProgress last = run.progress.figures(
        job.download_id, run.shown.load(), run.received.load(), std::chrono::steady_clock::now());
    job.last_figures(last.downloaded, last.total);
  }
  return result;
}

}  // namespace velmora
