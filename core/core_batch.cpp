// Adding many addresses in one step. A thousand links from the window cost
// one transaction and one starting task, not a thousand adds, each with its
// own saves and its own starting thread.

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/address_name.hpp"
#include "core/core.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_start.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "core/transfer/segment_plan.hpp"
#include "types/url.hpp"

namespace velmora {

namespace {

// Rows whose statuses a batch's starts read in one query.
constexpr std::size_t statuses_read_together = 100;

}  // namespace

std::vector<CoreResult<Download>> Core::add_downloads(std::vector<BatchDownloadRequest> entries,
                                                      const std::filesystem::path& destination,
                                                      Uuid queue_id,
                                                      std::optional<Uuid> category_id,
                                                      bool start) const {
  std::vector<CoreResult<Download>> results;
  results.reserve(entries.size());
  // Every entry goes into the one folder: one that cannot work refuses them
  // all.
  auto folder = add_folder(destination);
  if (!folder) {
    for (std::size_t i = 0; i < entries.size(); ++i) results.emplace_back(fail(folder.error()));
    return results;
  }
  // Where each record to store stands among the results.
  std::vector<std::size_t> stored_at;
  std::vector<Download> records;
  const HttpClient client = download_manager->client();
  std::optional<std::uint32_t> segment_count;
  if (start) segment_count = settings->get().default_segments;
  for (BatchDownloadRequest& entry : entries) {
    if (const auto protocol = detect_media_protocol(entry.url)) {
      MediaStartRequest request;
      request.master_url = std::move(entry.url);
      request.protocol = *protocol;
      if (entry.probed_info) request.filename = entry.probed_info->filename;
      request.cookies = std::move(entry.cookies);
      request.start_now = start;
      results.push_back(start_media_download(media_engine(), std::move(request)));
      continue;
    }
    auto record = address_download_record(client, entry, *folder, queue_id, category_id);
    // An entry to start now whose review found its size and range support is
    // planned here: its transfer then opens on the plan instead of asking the
    // server again what the review just asked.
    if (record && segment_count && entry.probed_info && entry.probed_info->size &&
        entry.probed_info->resumable) {
      record.value().segments =
          choose_segment_plan(record.value(), *entry.probed_info->resumable, *segment_count);
    }
    if (!record) {
      results.emplace_back(fail(std::move(record).error()));
      continue;
    }
    stored_at.push_back(results.size());
    results.emplace_back(Download{});
    records.push_back(std::move(record).value());
  }

  std::vector<CoreResult<Download>> saved =
      download_manager->save_all_with_free_names(std::move(records));
  std::vector<Download> to_start;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      // Sent before the starting task exists, so every receiver sees the
      // record before any status of its transfer.
      event_tx.send(events::DownloadAdded{clone_download(saved[i].value())});
      if (start) to_start.push_back(clone_download(saved[i].value()));
    }
    results[stored_at[i]] = std::move(saved[i]);
  }
  if (!to_start.empty()) {
    download_manager->spawn_side_task(
        fmt::format("batch-start-{}", to_start.size()),
        [core = engine_handles(),
         records = std::make_shared<const std::vector<Download>>(std::move(to_start))](
            std::stop_token stop) { core.start_added_downloads(*records, stop); });
  }
  return results;
}

void Core::start_added_downloads(const std::vector<Download>& records,
                                 const std::stop_token& stop) const {
  const auto began = std::chrono::steady_clock::now();
  const auto logins = list_saved_logins();
  const Settings current = settings->get();
  std::shared_ptr<const StatusSnapshot> known;
  for (std::size_t at = 0; at < records.size(); ++at) {
    if (stop.stop_requested()) return;
    const Download& record = records[at];
    const Uuid id = record.id;
    if (at % statuses_read_together == 0) {
      // One read for the next rows: each start's read of its own row waited
      // for the pool behind the store writes of the tasks started before.
      std::vector<Uuid> ids;
      for (std::size_t next = at; next < std::min(records.size(), at + statuses_read_together);
           ++next) {
        ids.push_back(records[next].id);
      }
      auto read = download_manager->read_statuses(ids);
      // Without it each start reads its own row, as any other start does.
      known = read ? std::move(read).value() : nullptr;
    }
    DownloadStart start;
    start.speed_limit = speed_limit_of(record);
    start.segment_count = current.default_segments;
    start.max_retries = current.max_retries;
    start.retry_delay_seconds = current.retry_delay_seconds;
    // Only from the status it was stored with: a row the user paused or
    // cancelled before this loop reached it stays as the user left it.
    start.only_from = {DownloadStatus::Queued};
    start.known_statuses = known;
    start.credentials = credentials_among(logins, record.url);
    auto started = [&]() -> CoreResult<bool> {
      if (auto taken = take_slot_or_wake(id, start, /*users=*/true)) return std::move(*taken);
      // Just stored by this engine: the record in hand is the stored one.
      // The start still checks its status (as read with the next rows, or
      // read again after a stop since), so a delete since is respected.
      return download_manager->start_chosen_download(clone_download(record), std::move(start));
    }();
    if ((!started || !started.value()) && !download_manager->has_task(id) &&
        !media_jobs->contains(id)) {
      download_manager->slots().release(id);
    }
    if (!started) {
      log::logger(core_log_target)
          ->warn("Failed to auto-start download: {}", core_error_message(started.error()));
    }
  }
  log::logger(core_log_target)
      ->info("Started a batch of {} downloads in {} ms", records.size(),
             std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - began)
                 .count());
}

}  // namespace velmora
