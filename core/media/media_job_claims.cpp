#include "core/media/media_job_claims.hpp"

#include <mutex>
#include <utility>

namespace velmora {
namespace {

// The registry's own lock is private to it; this one keeps a start's test
// and insertion together and a pipeline's removal whole with respect to
// starts. Pause and cancel only ever remove, under the registry's lock.
std::mutex& claims_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool register_new_media_job(MediaJobRegistry& registry, const Uuid& id,
                            const std::function<MediaJob()>& spawn) {
  std::lock_guard lock(claims_mutex());
  if (registry.contains(id)) return false;
  registry.insert(id, spawn());
  return true;
}

bool remove_own_media_job(MediaJobRegistry& registry, const Uuid& id,
                          const std::shared_ptr<std::atomic<bool>>& stop_flag) {
  std::lock_guard lock(claims_mutex());
  std::optional<MediaJob> removed = registry.remove(id);
  if (!removed) return false;
  if (removed->stop_flag == stop_flag) return true;
  registry.insert(id, std::move(*removed));
  return false;
}

}  // namespace velmora
