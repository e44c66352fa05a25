// Starting a download again after a failure: from the part files it has,
// or from the beginning.

#include <utility>

#include "core/core.hpp"
#include "core/manager/scratch_sweep.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media_restart.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace {

bool has_progress(const Download& download) {
  for (const Segment& segment : download.segments) {
    if (segment.downloaded > 0) return true;
  }
  return false;
}

}  // namespace

CoreStatus Core::retry_download(const Uuid& id) const {
  const auto log = log::logger(core_log_target);
  Persistence& store = *download_manager->pool();
  auto loaded = store.get_download(id);
  if (!loaded) return fail(std::move(loaded).error());
  if (!loaded.value()) return fail(CoreError::download_not_found(id));
  Download record = std::move(*loaded.value());

  if (const auto protocol = detect_media_protocol(record.url)) {
    log->info("[retry] Routing streaming download to HLS pipeline");
    return restart_media_download(media_engine(), record, *protocol, record.speed_limit);
  }

  if (has_progress(record)) {
    log->info("Retrying download {} with existing segments ({})", uuid_text(id),
              record.segments.size());
  } else {
    log->info("Retrying download {} from scratch (no existing progress)", uuid_text(id));
    record.downloaded = 0;
    record.segments.clear();
    // A new plan must not resume from parts an earlier plan left behind; a
    // download that runs right now keeps its files (its start is refused
    // below as already running).
    if (!download_manager->is_active(id)) {
      sweep_scratch_files(download_manager->temp_storage(), record, data_dir());
    }
  }
  record.status = DownloadStatus::Queued;
  record.error.reset();
  record.retry_count += 1;

  if (auto saved = store.save_download(record); !saved) return saved;
  event_tx.send(events::DownloadUpdated{clone_download(record)});

  DownloadStart start;
  {
    const Settings current = settings->get();
    start.segment_count = record.segments.empty()
                              ? current.default_segments
                              : static_cast<std::uint32_t>(record.segments.size());
    start.max_retries = current.max_retries;
    start.retry_delay_seconds = current.retry_delay_seconds;
  }
  start.credentials = find_credentials_for_url(record.url);
  // The download's own limit only; its queue's limit is not consulted.
  start.speed_limit = record.speed_limit;
  // Stored Queued already: without a slot it waits, and its turn starts it
  // like a resume.
  if (!download_manager->slots().take_announcing(id)) {
    if (auto waiting = wait_for_slot(id); !waiting) return fail(std::move(waiting).error());
    return Unit{};
  }
  auto started = download_manager->start_download(std::move(record), std::move(start));
  if (!started && !download_manager->has_task(id)) download_manager->slots().release(id);
  return started;
}

}  // namespace velmora
