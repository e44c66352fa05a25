#include "bench/outcome_wait.hpp"

#include <variant>

#include "core/runtime/log.hpp"

namespace velmora::bench {

namespace {

constexpr auto store_check_interval = std::chrono::seconds(1);

}  // namespace

bool is_final_status(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed ||
         status == DownloadStatus::Cancelled;
}

OutcomeWait::OutcomeWait(const Core& core, std::optional<std::filesystem::path> progress_log)
    : core_(core), receiver_(core.event_tx.subscribe()) {
  if (progress_log) progress_log_.emplace(*progress_log, std::ios::trunc);
}

void OutcomeWait::note_progress(const Uuid& id, std::uint64_t downloaded) {
  if (!progress_log_) return;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
  *progress_log_ << since.count() << ' ' << downloaded << ' ' << uuid_text(id) << '\n';
  progress_log_->flush();
}

std::optional<Outcome> OutcomeWait::stored_outcome(const Uuid& id) const {
  auto loaded = core_.download_manager->pool()->get_download(id);
  if (!loaded) return std::nullopt;  // a busy store is asked again later
  if (!loaded.value()) return Outcome{DownloadStatus::Failed, "the download record is gone"};
  const Download& record = *loaded.value();
  if (!is_final_status(record.status)) return std::nullopt;
  return Outcome{record.status, record.error};
}

std::map<Uuid, Outcome> OutcomeWait::wait(std::set<Uuid> ids) {
  std::map<Uuid, Outcome> outcomes;
  auto settle = [&](const Uuid& id, Outcome outcome) {
    if (ids.erase(id) > 0) outcomes.emplace(id, std::move(outcome));
  };
  auto check_store = [&] {
    for (const Uuid& id : std::set<Uuid>(ids)) {
      if (auto outcome = stored_outcome(id)) settle(id, std::move(*outcome));
    }
  };

  check_store();
  while (!ids.empty()) {
    auto received = receiver_.recv_for(store_check_interval);
    if (received.is_closed()) {
      for (const Uuid& id : std::set<Uuid>(ids)) {
        settle(id, Outcome{DownloadStatus::Failed, "the engine stopped"});
      }
      break;
    }
    if (!received.has_value()) {
      if (received.is_lagged()) {
        log::logger("velmora_bench")->debug("lost {} events, reading the store", received.missed());
      }
      check_store();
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
  }
  return outcomes;
}

}  // namespace velmora::bench
