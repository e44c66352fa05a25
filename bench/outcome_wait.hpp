#pragma once

// Waits on the engine's event channel until each download of a set has
// reached an end (Completed, Failed or Cancelled). The store is read as
// well when events were lost or nothing arrived for a while, so a missed
// event cannot leave the wait hanging.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/core.hpp"
#include "types/uuid.hpp"

namespace velmora::bench {

struct Outcome {
  DownloadStatus status = DownloadStatus::Failed;
  std::optional<std::string> error;
};

class OutcomeWait {
 public:
  // Subscribes now: every event sent after this is seen.
  OutcomeWait(const Core& core, std::optional<std::filesystem::path> progress_log);

  // Restarts the clock of the progress log (time 0 = the add).
  void mark_start() { start_ = std::chrono::steady_clock::now(); }

  std::map<Uuid, Outcome> wait(std::set<Uuid> ids);

 private:
  void note_progress(const Uuid& id, std::uint64_t downloaded);
  std::optional<Outcome> stored_outcome(const Uuid& id) const;
  // The downloads of `ids` stored with an end, read by status: a few
  // queries whatever the number of ids (events are lost over and over
  // when a thousand downloads run).
  std::map<Uuid, Outcome> stored_ends(const std::set<Uuid>& ids) const;

  const Core& core_;
  BroadcastReceiver<CoreEvent> receiver_;
  std::optional<std::ofstream> progress_log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool is_final_status(DownloadStatus status);

}  // namespace velmora::bench
