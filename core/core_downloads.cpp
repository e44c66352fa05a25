// The engine object's download operations: add, resume, pause, cancel and
// the credential lookup. Streaming addresses are routed to the media road
// first; everything else goes to the download manager.

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/address_name.hpp"
#include "core/core.hpp"
#include "core/media/media_pipeline.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_start.hpp"
#include "core/media_restart.hpp"
#include "core/runtime/log.hpp"
#include "core/store/credentials.hpp"
#include "core/store/optional_text.hpp"
#include "core/store/status_writes.hpp"
#include "core/transfer/destination_check.hpp"
#include "core/transfer/filename.hpp"
#include "core/transfer/probe.hpp"
#include "types/download_folder.hpp"
#include "types/site_credential.hpp"
#include "types/url.hpp"

namespace velmora {

namespace {

std::shared_ptr<spdlog::logger> core_log() {
  return log::logger(core_log_target);
}

constexpr DownloadStatus all_statuses[] = {DownloadStatus::Pending,   DownloadStatus::Downloading,
                                           DownloadStatus::Paused,    DownloadStatus::Completed,
                                           DownloadStatus::Failed,    DownloadStatus::Queued,
                                           DownloadStatus::Cancelled, DownloadStatus::Deleted};

// What the user's own resume starts from: anything but a finished file.
// The page offers no resume for one, so a resume that meets Completed came
// with a pause that landed as the task ended; fetching the file again
// would save a second copy beside it.
const std::vector<DownloadStatus>& resumable_statuses() {
  static const std::vector<DownloadStatus> statuses = [] {
    std::vector<DownloadStatus> all;
    for (const DownloadStatus status : all_statuses) {
      if (status != DownloadStatus::Completed) all.push_back(status);
    }
    return all;
  }();
  return statuses;
}

events::DownloadStatusChanged status_event(const Uuid& id, DownloadStatus status) {
  return events::DownloadStatusChanged{id, status, std::nullopt};
}

// Queued stored over the download: for a start chosen by `chosen_by`
// only while its stored status still is one of them (any status for the
// user's own start), so a download that completed meanwhile stays
// Completed. True when written.
CoreResult<bool> store_queued(Persistence& store, const Uuid& id,
                              const std::vector<DownloadStatus>& chosen_by) {
  if (chosen_by.empty()) {
    if (auto stored = store.update_status(id, DownloadStatus::Queued, std::nullopt); !stored) {
      return fail(std::move(stored).error());
    }
    return true;
  }
  std::vector<DownloadStatus> keep;
  for (const DownloadStatus status : all_statuses) {
    if (!start_allowed_from(status, chosen_by)) keep.push_back(status);
  }
  return update_status_unless(store, id, DownloadStatus::Queued, std::nullopt, keep);
}

// The stop of a streaming download is written, then announced.
CoreStatus write_and_announce(Persistence& store, const BroadcastSender<CoreEvent>& events,
                              const Uuid& id, DownloadStatus status) {
  if (auto written = store.update_status(id, status, std::nullopt); !written) return written;
  events.send(status_event(id, status));
  return Unit{};
}

// Pause (Paused) or cancel (Cancelled): a waiting download leaves the wait,
// a running stream or transfer is stopped and gives its slot back (a
// transfer once its task has ended). A download that was handed a slot but
// whose start is not under way yet gives that slot on too.
CoreStatus stop_download(const Core& core, const Uuid& id, DownloadStatus status) {
  DownloadManager& manager = *core.download_manager;
  Persistence& store = *manager.pool();
  manager.slots().withdraw(id);
  const bool pause = status == DownloadStatus::Paused;
  const auto stopped = core.media_jobs->stop_job(id, [&](const MediaJob&) -> CoreStatus {
    core_log()->info("{} HLS download {} — aborted all segment tasks",
                     pause ? "Paused" : "Cancelled", uuid_text(id));
    return write_and_announce(store, core.event_tx, id, status);
  });
  CoreStatus result = Unit{};
  if (stopped) {
    result = *stopped;
  } else if (auto loaded = store.get_download(id);
             loaded && loaded.value() && is_streaming_url(loaded.value()->url)) {
    // A lookup failure counts as an ordinary download that is not running.
    result = write_and_announce(store, core.event_tx, id, status);
  } else {
    result = pause ? manager.pause_active_download(id) : manager.cancel_active_download(id);
  }
  if (!manager.has_task(id) && !core.media_jobs->contains(id)) manager.slots().release(id);
  return result;
}

}  // namespace

CoreResult<std::filesystem::path> Core::add_folder(const std::filesystem::path& given) const {
  auto given_text = given_folder(given.native());
  if (!given_text) return fail(std::move(given_text).error());
  std::filesystem::path folder =
      given_text.value() ? std::filesystem::path(std::move(*given_text.value()))
                         : std::filesystem::path(current_settings().default_download_path);
  // Refused now, with its cause, rather than failing each start later.
  if (auto usable = check_given_folder(folder); !usable) return fail(std::move(usable).error());
  return folder;
}

CoreResult<Download> Core::add_download(std::string url, std::filesystem::path destination,
                                        Uuid queue_id, std::optional<Uuid> category_id,
                                        std::optional<std::string> cookies, bool start,
                                        std::optional<std::string> referrer,
                                        std::optional<ProbedInfo> probed) const {
  // On both roads, before anything is fetched or stored.
  auto folder = add_folder(destination);
  if (!folder) return fail(std::move(folder).error());
  destination = std::move(folder).value();
  if (const auto protocol = detect_media_protocol(url)) {
    core_log()->info("[add_download] Intercepted streaming URL → HLS pipeline");
    MediaStartRequest request;
    request.master_url = std::move(url);
    request.protocol = *protocol;
    request.cookies = std::move(cookies);
    request.start_now = start;
    request.destination = std::move(destination);
    request.queue_id = queue_id;
    request.category_id = category_id;
    if (const auto queue = queue_manager->get_queue(queue_id)) {
      request.speed_limit = queue->speed_limit;
    }
    return start_media_download(media_engine(), std::move(request));
  }

  BatchDownloadRequest entry{std::move(url), std::move(probed), std::move(cookies),
                             std::move(referrer)};
  auto record = address_download_record(download_manager->client(), entry, destination, queue_id,
                                        category_id);
  if (!record) return fail(std::move(record).error());

  auto saved = download_manager->save_with_free_name(std::move(record).value());
  if (!saved) return fail(std::move(saved).error());
  // Sent before the start task exists, so every receiver sees the record
  // before any status of its transfer.
  event_tx.send(events::DownloadAdded{clone_download(saved.value())});
  if (start) auto_start_download(saved.value().id);
  return saved;
}

void Core::auto_start_download(const Uuid& id) const {
  download_manager->spawn_side_task(fmt::format("auto-start-{}", uuid_text(id)),
                                    [core = engine_handles(), id](std::stop_token) {
                                      if (auto resumed = core.resume_download(id); !resumed) {
                                        core_log()->warn("Failed to auto-start download: {}",
                                                         core_error_message(resumed.error()));
                                      }
                                    });
}

std::string Core::unique_filename(std::string_view name, const std::filesystem::path& destination,
                                  const std::optional<Uuid>& leave_out) const {
  return download_manager->unique_filename(name, destination, leave_out);
}

CoreStatus Core::resume_download(const Uuid& id) const {
  auto started = start_chosen_download(id, {});
  if (!started) return fail(std::move(started).error());
  return Unit{};
}

CoreResult<bool> Core::start_chosen_download(const Uuid& id,
                                             const std::vector<DownloadStatus>& chosen_by) const {
  auto result = start_or_wait(id, chosen_by);
  // A start that failed, or found nothing to do, runs nothing: the slot it
  // may have been handed goes to the next waiter.
  if ((!result || !result.value()) && !download_manager->has_task(id) &&
      !media_jobs->contains(id)) {
    download_manager->slots().release(id);
  }
  return result;
}

CoreResult<bool> Core::wait_queue_turn(const Uuid& id,
                                       const std::vector<DownloadStatus>& chosen_by) const {
  auto written = store_queued(*download_manager->pool(), id, chosen_by);
  if (written && written.value()) event_tx.send(status_event(id, DownloadStatus::Queued));
  return written;
}

std::optional<std::uint64_t> Core::speed_limit_of(const Download& record) const {
  // The record's own limit wins, 0 included; else its queue's; else none,
  // and the global limit applies.
  if (record.speed_limit) return record.speed_limit;
  if (const auto queue = queue_manager->get_queue(record.queue_id)) return queue->speed_limit;
  return std::nullopt;
}

CoreResult<bool> Core::wait_for_slot(const Uuid& id,
                                     const std::vector<DownloadStatus>& chosen_by) const {
  TransferSlots& slots = download_manager->slots();
  download_manager->before_wait_stored(id);
  CoreResult<bool> written = store_queued(*download_manager->pool(), id, chosen_by);
  if (!written || !written.value()) {
    slots.withdraw(id);
    slots.wait_announced(id);
    return written;
  }
  log::logger(manager_log_target)
      ->info("Download {} waits for a transfer slot ({} at most at once)", uuid_text(id),
             slots.cap());
  event_tx.send(status_event(id, DownloadStatus::Queued));
  // Only now may a slot handed to it meanwhile start it: its Downloading
  // then follows this Queued, in the store and among the events.
  slots.wait_announced(id);
  return true;
}

CoreResult<bool> Core::start_or_wait(const Uuid& id,
                                     const std::vector<DownloadStatus>& chosen_by) const {
  Persistence& store = *download_manager->pool();
  auto loaded = store.get_download(id);
  if (!loaded) return fail(std::move(loaded).error());
  if (!loaded.value()) return fail(CoreError::download_not_found(id));
  const Download& record = *loaded.value();
  // The user's resume is checked like a chosen start all the way down, so
  // that a task still winding down which completes meanwhile has the last
  // word, wherever the resume has got to by then.
  const bool users = chosen_by.empty();
  const std::vector<DownloadStatus>& only_from = users ? resumable_statuses() : chosen_by;
  if (!start_allowed_from(record.status, only_from)) {
    if (users) {
      core_log()->info("Download {} is complete; the resume is ignored", uuid_text(id));
    } else {
      core_log()->info("Download {} is stored {} now; the start that chose it earlier is dropped",
                       uuid_text(id), download_status_text(record.status));
    }
    return false;
  }

  if (const auto protocol = detect_media_protocol(record.url)) {
    if (media_jobs->contains(id)) {
      core_log()->debug("[resume] HLS {} already active, skipping", uuid_text(id));
      return users;
    }
    core_log()->info("[resume] Routing streaming download to HLS pipeline");
    if (auto started =
            restart_media_download(media_engine(), record, *protocol, speed_limit_of(record));
        !started) {
      // A start the user asked for answers them; one a queue chose has
      // nobody to answer, so the row tells why it did not run.
      if (!users) {
        store_media_failure(media_engine(), id, *protocol, core_error_message(started.error()));
      }
      return fail(std::move(started).error());
    }
    return true;
  }

  DownloadStart start;
  start.speed_limit = speed_limit_of(record);
  {
    const Settings current = settings->get();
    start.segment_count = record.segments.empty()
                              ? current.default_segments
                              : static_cast<std::uint32_t>(record.segments.size());
    start.max_retries = current.max_retries;
    start.retry_delay_seconds = current.retry_delay_seconds;
  }
  start.only_from = only_from;
  core_log()->debug("[resume] id={} speed={} segments={} retries={}", uuid_text(id),
                    optional_text(start.speed_limit), start.segment_count, start.max_retries);
  // Looked up on both roads, so the login's time of use is kept either way.
  start.credentials = find_credentials_for_url(record.url);

  if (auto taken = take_slot_or_wake(id, start, users)) return std::move(*taken);

  log::logger(manager_log_target)->info("Resuming download {} from DB", uuid_text(id));
  auto reloaded = store.get_download(id);
  if (!reloaded) return fail(std::move(reloaded).error());
  if (!reloaded.value()) return fail(CoreError::download_not_found(id));
  return download_manager->start_chosen_download(std::move(*reloaded.value()), std::move(start));
}

std::optional<CoreResult<bool>> Core::take_slot_or_wake(const Uuid& id, const DownloadStart& start,
                                                        bool users) const {
  // A download already transferring holds its slot; any other start needs
  // one, or waits as Queued for its turn.
  if (!download_manager->slots().take_announcing(id)) return wait_for_slot(id, start.only_from);
  bool woken = false;
  if (download_manager->wake_download(id, start.speed_limit, start.only_from, &woken)) {
    return CoreResult<bool>(woken || users);
  }
  return std::nullopt;
}

const std::vector<DownloadStatus>& Core::user_start_statuses() {
  return resumable_statuses();
}

std::optional<BasicCredentials> Core::find_credentials_for_url(std::string_view url) const {
  return credentials_among(list_saved_logins(), url);
}

std::optional<std::vector<SiteCredential>> Core::list_saved_logins() const {
  auto credentials = list_credential_rows(*download_manager->pool());
  if (!credentials) {
    core_log()->warn("Failed to look up credentials for URL: {}",
                     core_error_message(credentials.error()));
    return std::nullopt;
  }
  return std::move(credentials).value();
}

std::optional<BasicCredentials> Core::credentials_among(
    const std::optional<std::vector<SiteCredential>>& credentials, std::string_view url) const {
  if (!credentials) return std::nullopt;
  const std::shared_ptr<Persistence>& store = download_manager->pool();
  // Only the matching login's password is asked of the keyring.
  for (const SiteCredential& credential : *credentials) {
    if (!credential_matches_url(credential, url)) continue;
    const SecretLookup password = credential_password(*store, credential);
    if (password.is_unknown()) {
      // An empty password would fail just the same, but look like a wrong
      // login; without one the server's 401 asks the user instead.
      core_log()->warn("The keyring did not answer for the saved login of {}: going on without it",
                       credential.domain);
      return std::nullopt;
    }
    (void)touch_credential(store, credential.id);
    return BasicCredentials{credential.username, password.secret().value_or(std::string())};
  }
  return std::nullopt;
}

CoreStatus Core::pause_download(const Uuid& id) const {
  return stop_download(*this, id, DownloadStatus::Paused);
}

CoreStatus Core::cancel_download(const Uuid& id) const {
  return stop_download(*this, id, DownloadStatus::Cancelled);
}

CoreStatus Core::update_active_speed_limit(const Uuid& id, std::optional<std::uint64_t> own,
                                           std::optional<std::uint64_t> effective) const {
  return download_manager->update_active_speed_limit(id, own, effective);
}

}  // namespace velmora
