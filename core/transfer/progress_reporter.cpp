/*
 * Samples a shared byte counter at a fixed period and sends each reading out as a progress event
 * with speed and remaining time. The counter and the flags are atomics that this code only reads,
 * while the speed estimate and the time marks are local to the loop and need no lock. The loop
 * ends on a stop request, which also cuts its sleep short, or on the cancel flag, checked between
 * rounds.
 */
#include "core/transfer/progress_reporter.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "core/transfer/download_task.hpp"
#include "types/uuid.hpp"

namespace velmora {
namespace {

constexpr auto kPeriod = std::chrono::milliseconds(500);
constexpr auto kStoreInterval = std::chrono::seconds(5);

// Converting a double that does not fit the integer type is undefined behaviour, so NaN and
// negative values become 0 and 2^64 or more becomes the maximum.
std::uint64_t whole_bytes(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::uint64_t SpeedEstimate::add_sample(double bytes_per_second) {
  samples_.push_back(bytes_per_second);
  if (samples_.size() > kWindow) samples_.pop_front();
  const double average =
      std::accumulate(samples_.begin(), samples_.end(), 0.0) / static_cast<double>(samples_.size());
  // Starting from 0, a steady 1000 bytes per second reports 150, then 277 (0.85 * 150 + 0.15 *
  // 1000, cut to whole bytes), and climbs on towards 1000.
  smoothed_ = (1.0 - kAlpha) * smoothed_ + kAlpha * average;
  return whole_bytes(smoothed_);
}

void SpeedEstimate::reset() {
  samples_.clear();
  smoothed_ = 0.0;
}

void report_progress(ProgressReporterInputs inputs, std::stop_token stop) {
  const MonotonicClock& clock = *inputs.clock;
  SpeedEstimate estimate;
  std::uint64_t last_downloaded = inputs.downloaded->load();
  MonotonicClock::time_point last_tick = clock.now();
  MonotonicClock::time_point last_db_write = last_tick;

  while (!inputs.cancelled->load() && !stop.stop_requested()) {
    if (!clock.sleep_for(stop, kPeriod)) return;
    // Moving the baseline along keeps the paused time and any bytes that still arrive out of the
    // first sample after resuming.
    if (inputs.paused->load()) {
      last_tick = clock.now();
      last_downloaded = inputs.downloaded->load();
      estimate.reset();
      continue;
    }
    const MonotonicClock::time_point now = clock.now();
    const std::uint64_t current = inputs.downloaded->load();
    const double elapsed = seconds_between(last_tick, now);
    // The counter may read lower than before; the unsigned difference would then wrap to a huge
    // number.
    const std::uint64_t grown = current > last_downloaded ? current - last_downloaded : 0;
    const double sample = elapsed > 0.0 ? static_cast<double>(grown) / elapsed : 0.0;
    const std::uint64_t speed = estimate.add_sample(sample);

    std::optional<std::uint64_t> eta;
    if (speed > 0 && inputs.total) {
      // With 1000 bytes in total, 400 done and a speed of 150, this gives 4 s; a count past the
      // total gives 0.
      eta = (*inputs.total > current ? *inputs.total - current : 0) / speed;
    }
    inputs.event_sender.send(
        events::DownloadProgress{inputs.id, current, inputs.total, speed, eta});

    const MonotonicClock::time_point after = clock.now();
    if (after >= last_db_write && after - last_db_write >= kStoreInterval) {
      // Noted for the store's next batch of counts, never waited for.
      if (inputs.db_pool) inputs.db_pool->note_download_progress(inputs.id, current);
      last_db_write = clock.now();
    }
    last_downloaded = current;
    // Takes the time of the reading, not of the loop's end, so time spent sending belongs to the
    // next sample.
    last_tick = now;
  }
}

Task spawn_progress_reporter(ProgressReporterInputs inputs) {
  // The thread owns the inputs, so their shared pointers keep the counter, flags and clock alive
  // while it runs.
  return Task(fmt::format("progress-{}", uuid_text(inputs.id)),
              [inputs = std::move(inputs)](std::stop_token stop) mutable {
                report_progress(std::move(inputs), std::move(stop));
              });
}

Task spawn_progress_reporter(const DownloadTask& task) {
  return spawn_progress_reporter(
      ProgressReporterInputs{task.download.id, task.download.size, task.downloaded, task.paused,
                             task.cancelled, task.event_sender, task.db_pool, task.clock});
}

}  // namespace velmora
