#pragma once

// A download task that runs on its own thread, as the manager's registry
// holds it: the thread's handle and the very switches its DownloadTask
// shares (pause, cancel, wake-up, rate limiter).

#include <functional>
#include <memory>

#include "core/runtime/task.hpp"
#include "core/transfer/download_signals.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/rate_limiter.hpp"

namespace velmora {

struct ActiveDownload {
  Task task;
  DownloadSignals signals;
  std::shared_ptr<RateLimiter> rate_limiter;
};

// Runs the task to its end, then calls `unregister` (the manager drops the
// registry entry there); the task's result is neither logged nor reported.
void run_and_unregister_download(DownloadTask task, const std::function<void()>& unregister);

// Starts run_and_unregister_download on a new thread. Stopping that thread
// (the engine's shutdown) stops the download like a pause that writes no
// status.
ActiveDownload spawn_download_task(DownloadTask task, std::function<void()> unregister = {});

}  // namespace velmora
