#include "core/transfer/segment_runs.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/runtime/task.hpp"
#include "core/transfer/kept_validator.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/passing_retry.hpp"
#include "core/transfer/progress_reporter.hpp"
#include "core/transfer/range_note.hpp"
#include "core/transfer/segment_worker.hpp"
#include "core/transfer/whole_answer.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

// What one segment thread hands back: the worker's result, or the
// description of an exception that ended the thread without one.
struct SegmentTaskResult {
  std::uint32_t index = 0;
  std::optional<SegmentRunResult> run;
  std::string panic;
};

// A worker that met a whole answer waits here for the task to make the
// download one segment (or to tell it to stop).
class TakeoverRequest {
 public:
  explicit TakeoverRequest(WholeAnswer answer) : answer_(answer) {}
  const WholeAnswer& answer() const { return answer_; }

  void reply(std::optional<WholeAnswerTarget> target) {
    {
      std::lock_guard lock(mutex_);
      if (answered_) return;
      target_ = std::move(target);
      answered_ = true;
    }
    replied_.notify_all();
  }
  // Nullopt also when the worker is aborted before the task replied.
  std::optional<WholeAnswerTarget> wait(std::stop_token abort) {
    std::unique_lock lock(mutex_);
    replied_.wait(lock, abort, [&] { return answered_; });
    return answered_ ? target_ : std::nullopt;
  }

 private:
  const WholeAnswer answer_;
  std::mutex mutex_;
  std::condition_variable_any replied_;
  bool answered_ = false;
  std::optional<WholeAnswerTarget> target_;
};

// Results in the order the segment threads finish, and takeover requests
// in the order they were made.
class SegmentResults {
 public:
  using Item = std::variant<SegmentTaskResult, std::shared_ptr<TakeoverRequest>>;

  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  Item pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
};

void run_segment_task(SegmentWorker worker, SegmentResults& results) {
  const std::uint32_t index = worker.segment.index;
  try {
    SegmentRunResult run = run_segment_worker(std::move(worker));
    const std::uint32_t ended_as = run.index;
    results.push(SegmentTaskResult{ended_as, std::move(run), {}});
  } catch (const std::exception& error) {
    results.push(SegmentTaskResult{index, std::nullopt, error.what()});
  } catch (...) {
    results.push(SegmentTaskResult{index, std::nullopt, "unknown exception"});
  }
}

SegmentWorker make_worker(const DownloadTask& task, const Segment& segment,
                          std::shared_ptr<KeptValidator> validator, std::stop_token abort) {
  const Download& download = task.download;
  SegmentWorker worker = new_segment_worker(
      download.id, segment, download.final_url.value_or(download.url), task.scratch_dir,
      task.client, task.rate_limiter, task.db_pool, task.event_sender, task.paused, task.cancelled,
      task.downloaded, task.credentials, download.cookies);
  worker.referrer = download.referrer;
  worker.download_url = download.url;
  worker.expected_size = download.size;
  worker.validator = std::move(validator);
  worker.wake = task.wake;
  worker.shutdown = task.stop;
  worker.abort = std::move(abort);
  worker.clock = task.clock;
  return worker;
}

Segment* find_segment(Download& download, std::uint32_t index) {
  for (Segment& segment : download.segments) {
    if (segment.index == index) return &segment;
  }
  return nullptr;
}

// The record follows what a worker found and wrote.
void note_result(DownloadTask& task, std::uint32_t index, const SegmentRunResult& run) {
  if (Segment* segment = find_segment(task.download, index)) {
    segment->downloaded = run.downloaded;
    if (run.outcome) segment->complete = true;
  }
}

// The part files are the truth: a segment's count is what its part holds
// (nothing when it is missing or longer than its range), a "complete"
// segment whose part does not hold its whole range is fetched again, and
// the shared counter is the sum.
void reconcile_with_part_files(DownloadTask& task) {
  std::uint64_t total = 0;
  for (Segment& segment : task.download.segments) {
    const auto length =
        file_length(part_file_path(task.scratch_dir, task.download.id, segment.index));
    const auto range = segment_length(segment);
    if (segment.complete && (!length || (range && *length != *range))) {
      task_log()->warn(
          "Segment {} was complete but its part file holds {} bytes; fetching it again",
          segment.index, length.value_or(0));
      segment.complete = false;
    }
    segment.downloaded = usable_part_bytes(segment, length);
    total += segment.downloaded;
  }
  task.downloaded->store(total);
}

// Waits until the body of `thread` has returned, then leaves the thread to
// be joined when the task ends.
void set_aside(DownloadTask& task, Task& thread) {
  if (!thread.joinable()) return;
  thread.wait();
  task.ended_threads.push_back(std::move(thread));
}

class ReporterGuard {
 public:
  explicit ReporterGuard(DownloadTask& task)
      : task_(task), reporter_(spawn_progress_reporter(task)) {}
  ReporterGuard(const ReporterGuard&) = delete;
  ReporterGuard& operator=(const ReporterGuard&) = delete;
  ~ReporterGuard() { stop(); }
  // Ends the reporter now rather than after its period; it sends nothing
  // more.
  void stop() {
    reporter_.request_stop();
    set_aside(task_, reporter_);
  }

 private:
  DownloadTask& task_;
  Task reporter_;
};

// How a failed run bears on the task: a full disk fails the download now,
// a changed file drops the plan or starts it afresh.
void note_cure(DownloadTask& task, SegmentCure cure) {
  if (cure == SegmentCure::new_plan) task.source_changed = true;
  if (cure == SegmentCure::restart) task.restart_afresh = true;
}

// One run of the single segment's worker, on this very thread. A failed
// takeover of a whole answer lands in `takeover_failure`.
SegmentRunResult run_single_worker(DownloadTask& task, std::shared_ptr<KeptValidator> validator,
                                   std::optional<CoreError>& takeover_failure) {
  Download& download = task.download;
  SegmentWorker worker = make_worker(task, download.segments.front(), validator, {});
  worker.ask_ranges = !has_range_note(task.scratch_dir, download.id);
  // The plan is made one segment from byte 0 right here (it already is one
  // segment, but maybe not from 0).
  worker.on_whole_answer = [&](const WholeAnswer& answer) -> std::optional<WholeAnswerTarget> {
    auto target = go_on_as_one_segment(task, answer, *validator);
    if (!target) {
      takeover_failure = std::move(target).error();
      return std::nullopt;
    }
    return std::move(target).value();
  };
  return run_segment_worker(std::move(worker));
}

CoreStatus run_single_segment(DownloadTask& task, std::shared_ptr<KeptValidator> validator) {
  Download& download = task.download;
  ReporterGuard reporter(task);
  std::optional<CoreError> takeover_failure;
  SegmentRunResult run = run_single_worker(task, validator, takeover_failure);
  // Only a busy server or a reset connection is waited out: any other
  // failure would come back the same. Each run starts from what the part
  // holds, or from byte 0 when the server sends the file whole.
  for (std::uint32_t retries = 0; !takeover_failure && !run.outcome && run.passing &&
                                  run.cure == SegmentCure::retry && retries < task.max_retries;
       ++retries) {
    note_result(task, run.index, run);
    const std::chrono::seconds wait = passing_retry_wait(run.retry_after, task.retry_delay_seconds);
    task_log()->warn("Segment {} failed (attempt {}/{}): {}. Will retry in {} seconds.", run.index,
                     retries + 1, task.max_retries, core_error_message(run.outcome.error()),
                     wait.count());
    if (!wait_before_retry(task, wait)) {
      reporter.stop();
      return fail(task.cancelled->load() ? CoreError::download_cancelled()
                                         : CoreError::download_paused());
    }
    run = run_single_worker(task, validator, takeover_failure);
  }
  reporter.stop();
  if (takeover_failure) return fail(std::move(*takeover_failure));
  note_result(task, run.index, run);
  if (!run.outcome) {
    note_cure(task, run.cure);
    return fail(run.outcome.error());
  }

  if (const auto total = run.outcome.value().total) {
    download.size = *total;
    Segment& segment = download.segments.front();
    if (segment.end == unknown_segment_end) {
      segment.end = *total == 0 ? 0 : *total - 1;
      segment.downloaded = *total;
    }
    if (auto saved = save_task_record(task); !saved) return saved;
    send_core_event(task, events::DownloadUpdated{clone_download(download)});
    task_log()->info("Updated download size to {} bytes (discovered during download)", *total);
  }
  return Unit{};
}

class SeveralSegments {
 public:
  SeveralSegments(DownloadTask& task, std::shared_ptr<KeptValidator> validator)
      : task_(task), validator_(std::move(validator)), reporter_(task) {}

  CoreStatus run();

 private:
  // One pass over `pending`: nullopt when every segment reported and the
  // phase goes on, else how the phase ends.
  std::optional<CoreStatus> run_pass(const std::vector<Segment>& pending);
  std::optional<CoreStatus> handle(SegmentTaskResult result);
  // A worker met a whole answer: the others are stopped and awaited, the
  // plan becomes one segment and the worker goes on with it. `left`: the
  // workers of the pass that have not reported, the requester included.
  std::optional<CoreStatus> take_over(const std::shared_ptr<TakeoverRequest>& request,
                                      SegmentResults& results, std::size_t& left);
  // Stops the phase at once: the pass's other workers are told to stop and
  // awaited, their results unread.
  CoreStatus end_early(CoreError error);

  DownloadTask& task_;
  std::shared_ptr<KeptValidator> validator_;
  ReporterGuard reporter_;
  std::map<std::uint32_t, std::uint32_t> attempts_;
  std::vector<Segment> retry_;
  bool any_paused_ = false;
  bool any_cancelled_ = false;
  // One per worker of the pass, so that a takeover stops all but one.
  std::vector<std::stop_source> aborts_;
  std::vector<std::uint32_t> indexes_;
  std::vector<Task> workers_;
};

CoreStatus SeveralSegments::end_early(CoreError error) {
  for (std::stop_source& abort : aborts_) abort.request_stop();
  reporter_.stop();
  workers_.clear();  // joins
  return fail(std::move(error));
}

std::optional<CoreStatus> SeveralSegments::take_over(
    const std::shared_ptr<TakeoverRequest>& request, SegmentResults& results, std::size_t& left) {
  const std::uint32_t index = request->answer().index;
  for (std::size_t i = 0; i < aborts_.size(); ++i) {
    if (indexes_[i] != index) aborts_[i].request_stop();
  }
  // What the others did no longer matters: their parts go.
  while (left > 1) {
    auto item = results.pop();
    if (auto* other = std::get_if<std::shared_ptr<TakeoverRequest>>(&item)) {
      (*other)->reply(std::nullopt);
    } else {
      --left;
    }
  }
  retry_.clear();
  any_paused_ = any_cancelled_ = false;
  if (task_.cancelled->load() || task_.paused->load() || task_.stop.stop_requested()) {
    request->reply(std::nullopt);
    return end_early(task_.cancelled->load() ? CoreError::download_cancelled()
                                             : CoreError::download_paused());
  }
  auto target = go_on_as_one_segment(task_, request->answer(), *validator_);
  if (!target) {
    request->reply(std::nullopt);
    return end_early(std::move(target).error());
  }
  request->reply(std::move(target).value());
  return std::nullopt;
}

std::optional<CoreStatus> SeveralSegments::handle(SegmentTaskResult result) {
  const std::uint32_t index = result.index;
  if (!result.run) {
    task_log()->error("Segment task panicked: {}", result.panic);
    return end_early(CoreError::unknown(fmt::format("Segment task panicked: {}", result.panic)));
  }
  const SegmentRunResult& run = *result.run;
  note_result(task_, index, run);
  if (run.outcome) {
    task_log()->info("Segment {} completed", index);
    if (run.outcome.value().total) {
      task_log()->info("Segment {} discovered size (unusual for multi-segment)", index);
    }
    return std::nullopt;
  }
  const CoreError& error = run.outcome.error();
  if (error.kind == CoreErrorKind::DownloadCancelled) {
    task_log()->info("Segment {} cancelled", index);
    task_.cancelled->store(true);
    any_cancelled_ = true;
    return std::nullopt;
  }
  if (error.kind == CoreErrorKind::DownloadPaused) {
    task_log()->info("Segment {} paused", index);
    task_.paused->store(true);
    any_paused_ = true;
    return std::nullopt;
  }
  const std::string message = core_error_message(error);
  if (run.cure != SegmentCure::retry) {
    task_log()->error("Segment {} failed and cannot be retried: {}", index, message);
    note_cure(task_, run.cure);
    return end_early(error);
  }
  const std::uint32_t count = ++attempts_[index];
  if (count <= task_.max_retries) {
    task_log()->warn("Segment {} failed (attempt {}/{}): {}. Will retry.", index, count,
                     task_.max_retries, message);
    if (const Segment* segment = find_segment(task_.download, index)) retry_.push_back(*segment);
    return std::nullopt;
  }
  task_log()->error("Segment {} failed after {} attempts: {}", index, task_.max_retries, message);
  return end_early(error);
}

std::optional<CoreStatus> SeveralSegments::run_pass(const std::vector<Segment>& pending) {
  SegmentResults results;
  // Copies of a stop_source share its state: each worker needs its own.
  aborts_.clear();
  for (std::size_t i = 0; i < pending.size(); ++i) aborts_.emplace_back();
  indexes_.clear();
  workers_.clear();
  workers_.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const Segment& segment = pending[i];
    const std::stop_token abort = aborts_[i].get_token();
    SegmentWorker worker = make_worker(task_, segment, validator_, abort);
    worker.on_whole_answer = [&results, abort](const WholeAnswer& answer) {
      auto request = std::make_shared<TakeoverRequest>(answer);
      results.push(request);
      return request->wait(abort);
    };
    indexes_.push_back(segment.index);
    workers_.emplace_back(fmt::format("segment-{}", segment.index),
                          [worker = std::move(worker), &results](std::stop_token) mutable {
                            run_segment_task(std::move(worker), results);
                          });
  }
  retry_.clear();
  any_paused_ = any_cancelled_ = false;

  for (std::size_t left = workers_.size(); left > 0;) {
    auto item = results.pop();
    if (auto* request = std::get_if<std::shared_ptr<TakeoverRequest>>(&item)) {
      if (auto ended = take_over(*request, results, left)) return ended;
      continue;
    }
    --left;
    if (auto ended = handle(std::get<SegmentTaskResult>(std::move(item)))) return ended;
  }
  // Every worker has reported; none touches `results` once its body is done.
  for (Task& worker : workers_) set_aside(task_, worker);
  workers_.clear();
  return std::nullopt;
}

CoreStatus SeveralSegments::run() {
  std::vector<Segment> pending;
  for (const Segment& segment : task_.download.segments) {
    if (!segment.complete) pending.push_back(segment);
  }
  while (true) {
    if (auto ended = run_pass(pending)) return std::move(*ended);
    if (any_paused_) return fail(CoreError::download_paused());
    if (any_cancelled_) return fail(CoreError::download_cancelled());
    if (retry_.empty()) return Unit{};

    task_log()->info("Retrying {} failed segments after {} seconds delay...", retry_.size(),
                     task_.retry_delay_seconds);
    // A pause, cancel or shutdown cuts the delay short: the task then ends
    // at once and gives its transfer slot back.
    wait_before_retry(task_, std::chrono::seconds(task_.retry_delay_seconds));
    if (task_.cancelled->load()) return fail(CoreError::download_cancelled());
    if (task_.paused->load() || task_.stop.stop_requested()) {
      return fail(CoreError::download_paused());
    }
    pending = std::move(retry_);
  }
}

}  // namespace

CoreStatus run_segments(DownloadTask& task) {
  reconcile_with_part_files(task);
  const Download& download = task.download;
  std::size_t incomplete = 0;
  for (const Segment& segment : download.segments) incomplete += segment.complete ? 0 : 1;
  if (incomplete == 0) {
    task_log()->info("All segments already complete, skipping to merge");
    return Unit{};
  }
  // After the reconciliation: the counter then says whether any part holds
  // bytes whose version the kept validator names.
  auto validator = KeptValidator::open(task.scratch_dir, download.id, task.downloaded->load() > 0,
                                       task.restarted_afresh);
  if (download.segments.size() == 1) return run_single_segment(task, std::move(validator));
  SeveralSegments phase(task, std::move(validator));
  return phase.run();
}

}  // namespace velmora
