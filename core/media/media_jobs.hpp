#pragma once

// The registry of running streaming downloads. Each entry holds what pause
// and cancel need to stop a media pipeline: its stop flag, which the
// segment fetches read before each segment, and the stop source of its
// pipeline task. Entries live only in memory; after a restart no job is
// registered.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <unordered_map>

#include <boost/uuid/uuid_hash.hpp>

#include "core/runtime/task.hpp"
#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct MediaJob {
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  // Aborts the pipeline task: its thread's stop source. Dropping it
  // neither stops the task nor waits for it.
  std::stop_source abort;
  // Done once the pipeline task has returned: nothing of the run writes
  // into its scratch folder any more.
  TaskCompletion run;

  // Sets the stop flag, then aborts the task.
  void stop() const;
};

class MediaJobRegistry {
 public:
  // Replaces an entry already there for the id.
  void insert(const Uuid& id, MediaJob job);
  // Takes the entry out; nullopt when there was none.
  std::optional<MediaJob> remove(const Uuid& id);
  bool contains(const Uuid& id) const;
  // The completion of the registered run of `id`; without one, a completion
  // that is already done.
  TaskCompletion run_of(const Uuid& id) const;

  // Runs `spawn` and inserts the job it answers, unless a job of `id` is
  // registered already; then nothing is spawned and false is answered.
  // `spawn` runs under the write lock, so a pipeline that ends at once still
  // finds its entry when it comes to remove it: its removal waits for the
  // lock. `spawn` must therefore start its task without waiting for it and
  // must not use this registry.
  bool try_insert(const Uuid& id, const std::function<MediaJob()>& spawn);
  // Removes the entry of `id` only when it holds `stop_flag`, so a pipeline
  // that ends never takes out the job of a later start. True when removed.
  bool remove_if(const Uuid& id, const std::shared_ptr<std::atomic<bool>>& stop_flag);

  // Takes the job of `id` out, stops it and runs `after_stop` with the id,
  // all under the write lock, so that the status write and event of a
  // pause or cancel are done before any other registry user goes on.
  // nullopt, without calling anything, when no job is registered.
  std::optional<CoreStatus> stop_job(const Uuid& id,
                                     const std::function<CoreStatus(const MediaJob&)>& after_stop);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<Uuid, MediaJob, boost::hash<Uuid>> jobs_;
};

}  // namespace velmora
