/*
 * Moves a download task onto its own thread and returns the handle together with the signals and
 * limiter the task shares.
 */
#include "core/manager/active_download.hpp"

#include <utility>

#include <fmt/format.h>

#include "types/uuid.hpp"

namespace velmora {

void run_and_unregister_download(DownloadTask task, const std::function<void()>& unregister) {
  (void)run_download_task(std::move(task));
  if (unregister) unregister();
}

ActiveDownload spawn_download_task(DownloadTask task, std::function<void()> unregister) {
  // Taken before the lambda below moves the task away.
  ActiveDownload active{Task{}, task.signals(), task.rate_limiter};
  const std::string name = fmt::format("download-{}", uuid_text(task.download.id));
  active.task = Task(name, [task = std::move(task),
                            unregister = std::move(unregister)](std::stop_token stop) mutable {
    task.stop = std::move(stop);
    run_and_unregister_download(std::move(task), unregister);
  });
  // The stop token exists once the thread does, so it is filled in last.
  active.signals.shutdown = active.task.stop_token();
  return active;
}

}  // namespace velmora
