#include "core/media/media_segments.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/media/media_fetch.hpp"
#include "core/media/media_join.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/stop_semaphore.hpp"
#include "core/runtime/task.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// Results of the segment tasks in the order they finished.
class FinishedTasks {
 public:
  // nullopt: the task stopped without a result.
  void push(std::optional<CoreResult<std::uint64_t>> result) {
    {
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
  }

  std::optional<CoreResult<std::uint64_t>> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !results_.empty(); });
    auto result = std::move(results_.front());
    results_.pop_front();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::optional<CoreResult<std::uint64_t>>> results_;
};

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::filesystem::path media_scratch_dir(const std::filesystem::path& output, const Uuid& id) {
  std::filesystem::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  return folder / fmt::format(".velmora_downloader_hls_{}", uuid_text(id));
}

CoreResult<std::uint64_t> download_media_segments(const MediaSegmentsJob& job) {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t count = job.segment_urls.size();
  media_log()->info("[HLS] Starting segment download: {} segments, {} parallel, to {}", count,
                    kParallelSegments, job.output.string());

  const std::filesystem::path scratch = media_scratch_dir(job.output, job.download_id);
  std::error_code created;
  std::filesystem::create_directories(scratch, created);
  if (created) return fail(CoreError::io(created.message()));

  SegmentRunState run{.download_id = job.download_id,
                      .segment_count = count,
                      .started = started,
                      .client = job.client,
                      .headers = job.headers,
                      .events = job.events,
                      .retry_base = job.retry_base};

  // Ends every fetch of this run: the job's abort, or a stop seen by the
  // spawn loop. Declared before the tasks so it outlives them.
  std::stop_source run_stop;
  std::stop_callback forward_abort(job.stop, [&] { run_stop.request_stop(); });
  StopSemaphore permits(kParallelSegments);
  FinishedTasks finished;
  std::vector<Task> tasks;
  // Stops and joins whatever still runs on every way out, so no fetch
  // outlives the run and no part file is left half written.
  struct JoinAll {
    std::stop_source& stop;
    std::vector<Task>& tasks;
    ~JoinAll() {
      stop.request_stop();
      for (Task& task : tasks) task.join();
    }
  } join_all{run_stop, tasks};

  auto stopped = [&](std::size_t index) {
    media_log()->info("[HLS] Cancel detected before segment {}, aborting remaining", index + 1);
    return fail(CoreError::invalid_operation(media_stopped_text));
  };

  for (std::size_t i = 0; i < count; ++i) {
    if (job.stop_flag->load() || run_stop.stop_requested()) return stopped(i);
    const std::filesystem::path file = scratch / segment_file_name(i);
    std::error_code missing;
    const auto size = std::filesystem::file_size(file, missing);
    if (!missing) {
      run.bytes.fetch_add(size);
      run.done.fetch_add(1);
      continue;
    }
    if (std::filesystem::exists(file, missing)) continue;
    if (run.failed.load()) break;

    SemaphorePermit permit = SemaphorePermit::acquire(permits, run_stop.get_token());
    if (!permit) return stopped(i);
    tasks.emplace_back(
        fmt::format("media-segment-{}", i),
        [&run, &finished, &hooks = job.hooks, url = job.segment_urls[i], file, i,
         permit = std::move(permit), stop = run_stop.get_token()](std::stop_token) mutable {
          std::optional<CoreResult<std::uint64_t>> result;
          try {
            if (hooks.before_segment_fetch) hooks.before_segment_fetch(i);
            result = fetch_media_segment(run, url, file, i, stop);
          } catch (...) {
            result = CoreResult<std::uint64_t>(fail(CoreError::unknown(
                fmt::format("Task panicked: {}", exception_text(std::current_exception())))));
          }
          permit.reset();
          finished.push(std::move(result));
        });
  }

  std::optional<CoreError> first_error;
  bool any_stopped = false;
  for (std::size_t left = tasks.size(); left > 0; --left) {
    auto result = finished.pop();
    if (!result) {
      any_stopped = true;
      continue;
    }
    if (result->ok()) continue;
    const CoreError& error = result->error();
    const std::string message = core_error_message(error);
    if (error.kind == CoreErrorKind::UnknownError && error.text.starts_with("Task panicked: ")) {
      media_log()->error("[HLS] Task panicked: {}", error.text.substr(15));
    } else {
      media_log()->error("[HLS] Segment failed: {}", message);
    }
    if (!first_error) first_error = error;
  }
  if (first_error) return fail(std::move(*first_error));
  if (any_stopped || run_stop.stop_requested()) {
    return fail(CoreError::invalid_operation(media_stopped_text));
  }

  for (std::size_t i = 0; i < count; ++i) {
    std::error_code ignored;
    if (!std::filesystem::exists(scratch / segment_file_name(i), ignored)) {
      std::filesystem::remove_all(scratch, ignored);
      return fail(
          CoreError::invalid_operation(fmt::format("Missing segment {} after download", i + 1)));
    }
  }

  media_log()->info("[HLS] All {} segments downloaded, merging...", count);
  if (job.hooks.before_join) job.hooks.before_join();
  return join_segment_files(scratch, count, job.output);
}

}  // namespace velmora
