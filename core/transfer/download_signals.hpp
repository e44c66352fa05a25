#pragma once

// The switches that steer one running download from outside: its pause and
// cancel flags (shared by the download task, its segment workers, its
// progress reporter and the manager's registry entry), a wake-up for waits
// that must not outlast a flag change, and the engine's shutdown request.
//
// The flags are plain atomics so that a worker reads them in libcurl's
// callbacks for the price of a load. A worker waiting for rate-limiter
// tokens is not reading anything, so whoever sets a flag also calls
// `WakeSignal::wake()`; the waiter then looks at the flags again. Setting a
// flag without waking still works, only later (when the tokens come).

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace velmora {

// Cuts short every wait that holds a token taken before the call. Waits
// started afterwards get a fresh token, so one wake does not poison later
// waits (a resumed download must be able to wait for tokens again).
class WakeSignal {
 public:
  std::stop_token token() const;
  void wake();

 private:
  mutable std::mutex mutex_;
  std::stop_source current_;
};

// Why a download's work should stop now; a cancel wins over a pause, and
// both over a shutdown.
enum class HaltReason { none, cancelled, paused, shutdown };

struct DownloadSignals {
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  // Raised by the task once every segment is on disk: the merge and the
  // completion then run to their end, so a pause or resume arriving now
  // would only announce a state the download never reaches.
  std::shared_ptr<std::atomic<bool>> merging = std::make_shared<std::atomic<bool>>(false);
  // The engine is shutting down: stop like a pause, but nobody writes a
  // status (the next start-up repairs it).
  std::stop_token shutdown{};
  // Held by the task while it reads its pause flag and stores Downloading
  // at its start, and by the manager while it raises or clears that flag and
  // stores Paused or Downloading. Without it a start that had read no pause
  // could store its Downloading after a pause and a resume that came
  // meanwhile, and then, seeing the pause, store Paused over its own
  // Downloading: the resume was lost.
  std::shared_ptr<std::mutex> status_gate = std::make_shared<std::mutex>();

  HaltReason halt_reason() const;

  // What the manager's pause, resume and cancel operations do to a running
  // download.
  void request_pause() const;
  void clear_pause() const;
  void request_cancel() const;
};

}  // namespace velmora
