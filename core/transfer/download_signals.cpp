/*
 * Setters store a flag and then fire the current stop source, while halt_reason reads the flags
 * without taking a lock.
 */
#include "core/transfer/download_signals.hpp"

namespace velmora {

std::stop_token WakeSignal::token() const {
  std::lock_guard lock(mutex_);
  return current_.get_token();
}

void WakeSignal::wake() {
  std::stop_source fired;
  {
    std::lock_guard lock(mutex_);
    // The swap shares the mutex with token(), so a token comes either from the source about to
    // fire or from its replacement.
    fired = std::exchange(current_, std::stop_source{});
  }
  // Outside the lock: stop callbacks of the waiters run here.
  fired.request_stop();
}

HaltReason DownloadSignals::halt_reason() const {
  if (cancelled->load()) return HaltReason::cancelled;
  if (paused->load()) return HaltReason::paused;
  if (shutdown.stop_requested()) return HaltReason::shutdown;
  return HaltReason::none;
}

void DownloadSignals::request_pause() const {
  paused->store(true);
  wake->wake();
}

void DownloadSignals::clear_pause() const {
  paused->store(false);
}

void DownloadSignals::request_cancel() const {
  cancelled->store(true);
  wake->wake();
}

}  // namespace velmora
