/*
 * Collects one outcome per download from two sources, the event channel and the store. The wait
 * begins with a look at the store, then takes events one by one, and turns back to the store after
 * lost events or a quiet interval. Whichever source names an end first settles that download and
 * removes it from the set still waited for; the loop ends when the set is empty or the channel
 * closes.
 */
#include "bench/outcome_wait.hpp"

#include <algorithm>
#include <variant>

#include "core/runtime/log.hpp"

namespace velmora::bench {

namespace {

constexpr auto store_check_interval = std::chrono::seconds(1);
// After lost events the store is read at most this often: a reading that
// lasts longer than the channel takes to overflow again must not become
// the driver's whole work.
constexpr auto lost_events_check_gap = std::chrono::milliseconds(100);

}  // namespace

bool is_final_status(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed ||
         status == DownloadStatus::Cancelled;
}

// Construct this before adding or starting downloads, since the subscription begins here. The Core
// is held by reference and must outlive the object. An existing progress log is emptied.
OutcomeWait::OutcomeWait(const Core& core, std::optional<std::filesystem::path> progress_log)
    : core_(core), receiver_(core.event_tx.subscribe()) {
  if (progress_log) progress_log_.emplace(*progress_log, std::ios::trunc);
}

void OutcomeWait::note_progress(const Uuid& id, std::uint64_t downloaded) {
  if (!progress_log_) return;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
  *progress_log_ << since.count() << ' ' << downloaded << ' ' << uuid_text(id) << '\n';
  // Flushed per line, so that the lines written so far survive if the process is killed.
  progress_log_->flush();
}

// An empty result means "not known to have ended", which covers a running download and a failed
// read alike. A missing record counts as Failed, because no later event or reading could settle
// it.
std::optional<Outcome> OutcomeWait::stored_outcome(const Uuid& id) const {
  auto loaded = core_.download_manager->pool()->get_download(id);
  if (!loaded) return std::nullopt;  // a busy store is asked again later
  if (!loaded.value()) return Outcome{DownloadStatus::Failed, "the download record is gone"};
  const Download& record = *loaded.value();
  if (!is_final_status(record.status)) return std::nullopt;
  return Outcome{record.status, record.error};
}

// An id absent from the result may still be running, may have lost its record or may belong to a
// query that failed; the caller just keeps waiting for it.
std::map<Uuid, Outcome> OutcomeWait::stored_ends(const std::set<Uuid>& ids) const {
  std::map<Uuid, Outcome> ends;
  for (const DownloadStatus status :
       {DownloadStatus::Completed, DownloadStatus::Failed, DownloadStatus::Cancelled}) {
    auto stored = core_.download_manager->pool()->get_downloads_with_status(status);
    if (!stored) continue;  // a busy store is asked again later
    for (const Download& download : stored.value()) {
      if (ids.contains(download.id)) ends.emplace(download.id, Outcome{status, download.error});
    }
  }
  return ends;
}

std::map<Uuid, Outcome> OutcomeWait::wait(std::set<Uuid> ids) {
  std::map<Uuid, Outcome> outcomes;
  auto settle = [&](const Uuid& id, Outcome outcome) {
    // The erase is the gate: the first outcome of an id wins, and repeated ends or events of
    // downloads not waited for change nothing.
    if (ids.erase(id) > 0) outcomes.emplace(id, std::move(outcome));
  };
  auto check_store = [&] {
    // Iterates over a copy, because settle erases from ids.
    for (const Uuid& id : std::set<Uuid>(ids)) {
      if (auto outcome = stored_outcome(id)) settle(id, std::move(*outcome));
    }
  };

  // Lost events owe a reading of the ends, no sooner than the gap after
  // the last one.
  bool ends_owed = false;
  // Set one gap back, so the first loss is answered by a reading at once.
  auto ends_read_at = std::chrono::steady_clock::now() - lost_events_check_gap;
  auto read_ends_when_due = [&] {
    if (!ends_owed) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - ends_read_at < lost_events_check_gap) return;
    for (auto& [id, outcome] : stored_ends(ids)) settle(id, std::move(outcome));
    ends_owed = false;
    ends_read_at = now;
  };

  // A download may have ended before this call, with no further event to come.
  check_store();
  while (!ids.empty()) {
    std::chrono::steady_clock::duration timeout = store_check_interval;
    if (ends_owed) {
      // Sleeps only for what is left of the gap: if the last reading was 40 ms ago, wait 60 ms.
      // Once the gap has passed the difference is negative and becomes zero.
      timeout = std::max<std::chrono::steady_clock::duration>(
          std::chrono::steady_clock::duration::zero(),
          ends_read_at + lost_events_check_gap - std::chrono::steady_clock::now());
    }
    auto received = receiver_.recv_for(timeout);
    if (received.is_closed()) {
      for (const Uuid& id : std::set<Uuid>(ids)) {
        settle(id, Outcome{DownloadStatus::Failed, "the engine stopped"});
      }
      break;
    }
    if (!received.has_value()) {
      if (received.is_lagged()) {
        log::logger("velmora_bench")->debug("lost {} events, reading the store", received.missed());
        ends_owed = true;
      } else if (!ends_owed) {
        check_store();  // nothing for a while: a record may be gone as well
      }
      read_ends_when_due();
      continue;
    }
    const CoreEvent& event = received.value();
    if (const auto* progress = std::get_if<events::DownloadProgress>(&event)) {
      if (ids.contains(progress->id)) note_progress(progress->id, progress->downloaded);
    } else if (const auto* changed = std::get_if<events::DownloadStatusChanged>(&event)) {
      if (is_final_status(changed->status)) {
        settle(changed->id, Outcome{changed->status, changed->error});
      }
    }
    // Needed here as well: while events keep arriving, the receive never times out, and an owed
    // reading would be put off.
    read_ends_when_due();
  }
  return outcomes;
}

}  // namespace velmora::bench
