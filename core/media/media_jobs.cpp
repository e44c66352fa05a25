/*
 * Keeps the running jobs in a map behind a shared mutex: look-ups take it shared, changes take it
 * exclusively. Conditional changes do their test and their change under one hold of the lock, so
 * no other thread can alter the entry in between.
 */
#include "core/media/media_jobs.hpp"

#include <mutex>
#include <utility>

namespace velmora {

void MediaJob::stop() const {
  stop_flag->store(true);
  // Copies of a stop source share its state, so a const job can still abort.
  std::stop_source source = abort;
  // Callbacks registered on the token run in this thread before the call returns; under stop_job
  // the registry's lock is held then, so they must not use the registry.
  source.request_stop();
}

void MediaJobRegistry::insert(const Uuid& id, MediaJob job) {
  std::unique_lock lock(mutex_);
  jobs_.insert_or_assign(id, std::move(job));
}

std::optional<MediaJob> MediaJobRegistry::remove(const Uuid& id) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return std::nullopt;
  MediaJob job = std::move(found->second);
  jobs_.erase(found);
  return job;
}

bool MediaJobRegistry::try_insert(const Uuid& id, const std::function<MediaJob()>& spawn) {
  std::unique_lock lock(mutex_);
  if (jobs_.contains(id)) return false;
  jobs_.emplace(id, spawn());
  return true;
}

bool MediaJobRegistry::remove_if(const Uuid& id,
                                 const std::shared_ptr<std::atomic<bool>>& stop_flag) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  // Compares the pointers, not the flags' values: the flags of an old and a new job may both read
  // false.
  if (found == jobs_.end() || found->second.stop_flag != stop_flag) return false;
  jobs_.erase(found);
  return true;
}

bool MediaJobRegistry::contains(const Uuid& id) const {
  std::shared_lock lock(mutex_);
  return jobs_.contains(id);
}

TaskCompletion MediaJobRegistry::run_of(const Uuid& id) const {
  std::shared_lock lock(mutex_);
  const auto found = jobs_.find(id);
  return found == jobs_.end() ? TaskCompletion() : found->second.run;
}

std::optional<CoreStatus> MediaJobRegistry::stop_job(
    const Uuid& id, const std::function<CoreStatus(const MediaJob&)>& after_stop) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return std::nullopt;
  // Moved out because after_stop still reads the job once its entry is erased.
  const MediaJob job = std::move(found->second);
  jobs_.erase(found);
  job.stop();
  return after_stop(job);
}

}  // namespace velmora
