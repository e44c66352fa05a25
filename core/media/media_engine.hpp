#pragma once

// The engine handles a streaming download works with: the manager (store,
// names, side tasks), the event channel, the job registry and the settings.
// The engine object hands these out without its own lifetime, so a running
// stream never keeps the engine alive.

#include <memory>

#include "core/manager/manager.hpp"
#include "core/media/media_jobs.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/store/shared_settings.hpp"
#include "types/core_event.hpp"
#include "types/settings.hpp"

namespace velmora {

struct MediaEngine {
  std::shared_ptr<DownloadManager> download_manager;
  BroadcastSender<CoreEvent> event_tx;
  std::shared_ptr<MediaJobRegistry> media_jobs;
  std::shared_ptr<SharedSettings> settings;

  Settings current_settings() const { return settings->get(); }
};

}  // namespace velmora
