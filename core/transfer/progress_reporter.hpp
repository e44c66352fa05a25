#pragma once

// Measures a running download from outside: every 500 ms it reads the
// shared byte counter, turns the growth into a smoothed speed (an
// exponential average, weight 0.15, of a 10-sample window average) and a
// remaining time, and broadcasts DownloadProgress; at most every 5 s it
// also notes the count for the store's next batch of counts. Silent while
// paused. Logs nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "core/runtime/broadcast.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/store/persistence.hpp"
#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct DownloadTask;

struct ProgressReporterInputs {
  Uuid id{};
  // The record's size when the reporter starts; never updated.
  std::optional<std::uint64_t> total;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
  std::shared_ptr<std::atomic<bool>> paused;
  // Ends the reporter after its current period, like a stop request.
  std::shared_ptr<std::atomic<bool>> cancelled;
  BroadcastSender<CoreEvent> event_sender;
  std::shared_ptr<Persistence> db_pool;  // may be null: no count writes
  std::shared_ptr<MonotonicClock> clock;
};

// The speed arithmetic, apart from its thread, so it can be followed
// sample by sample.
class SpeedEstimate {
 public:
  static constexpr double kAlpha = 0.15;
  static constexpr std::size_t kWindow = 10;

  // Adds the rate of one period and returns the new smoothed speed, whole
  // bytes per second.
  std::uint64_t add_sample(double bytes_per_second);
  void reset();

 private:
  std::deque<double> samples_;
  double smoothed_ = 0.0;
};

// Starts the reporter on its own thread. Stop it with request_stop() and
// join (or by setting `cancelled`, which it notices after its period).
Task spawn_progress_reporter(ProgressReporterInputs inputs);
Task spawn_progress_reporter(const DownloadTask& task);

// The body of the reporter's thread.
void report_progress(ProgressReporterInputs inputs, std::stop_token stop);

}  // namespace velmora
