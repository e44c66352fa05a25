#pragma once

// The two registry steps of a media job that must not interleave with each
// other: a start registers its pipeline only when no job of the download
// runs yet (and does so before the pipeline can end), and a pipeline takes
// out only its own entry, never the one of a later start.

#include <atomic>
#include <functional>
#include <memory>

#include "core/media/media_jobs.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Runs `spawn` and inserts the job it answers, unless a job of `id` is
// registered already; then nothing is spawned and false is answered.
bool register_new_media_job(MediaJobRegistry& registry, const Uuid& id,
                            const std::function<MediaJob()>& spawn);

// Removes the entry of `id` when it holds `stop_flag`; any other job's
// entry stays. True when this job's entry was removed.
bool remove_own_media_job(MediaJobRegistry& registry, const Uuid& id,
                          const std::shared_ptr<std::atomic<bool>>& stop_flag);

}  // namespace velmora
