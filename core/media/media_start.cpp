#include "core/media/media_start.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/media/dash_reader.hpp"
#include "core/media/hls_reader.hpp"
#include "core/media/media_engine.hpp"
#include "core/media/media_fetch.hpp"
#include "core/media/media_http.hpp"
#include "core/media/media_names.hpp"
#include "core/media/media_pipeline.hpp"
#include "core/media/media_segments.hpp"
#include "core/media/media_variant.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/destination_check.hpp"
#include "types/download_folder.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

CoreResult<std::vector<MediaVariant>> list_variants(const MediaTextFetcher& fetch,
                                                    const MediaStartRequest& request) {
  switch (request.protocol) {
    case MediaProtocol::hls:
      return list_hls_variants(fetch, request.master_url);
    case MediaProtocol::dash:
      return list_dash_representations(fetch, request.master_url);
    case MediaProtocol::direct:
      break;
  }
  return std::vector<MediaVariant>{direct_media_variant(request.master_url)};
}

std::size_t chosen_variant(const std::vector<MediaVariant>& variants,
                           const MediaStartRequest& request) {
  if (request.variant_url) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i].url == *request.variant_url) return i;
    }
  }
  return request.variant_index && *request.variant_index < variants.size() ? *request.variant_index
                                                                           : 0;
}

// The media playlist a master led to, kept with the record for a restart;
// none where the address handed over is the variant itself (a media
// playlist, a DASH manifest).
std::optional<std::string> kept_variant_url(const MediaVariant& chosen,
                                            const MediaStartRequest& request) {
  if (request.protocol != MediaProtocol::hls || chosen.url == request.master_url) {
    return std::nullopt;
  }
  return chosen.url;
}

CoreResult<std::vector<std::string>> rendition_segments(const MediaTextFetcher& fetch,
                                                        MediaProtocol protocol,
                                                        const std::string& url) {
  MediaVariant rendition;
  rendition.url = url;
  return protocol == MediaProtocol::hls ? resolve_hls_segments(fetch, rendition)
                                        : resolve_dash_segments(fetch, rendition);
}

// The chosen rendition's segments, and those of its separate audio
// rendition, which the pipeline fetches too and ffmpeg joins in.
CoreResult<MediaTracks> expand_variant(const MediaTextFetcher& fetch, MediaProtocol protocol,
                                       const MediaVariant& variant) {
  switch (protocol) {
    case MediaProtocol::hls: {
      auto segments = resolve_hls_segments(fetch, variant);
      if (!segments) return fail(std::move(segments).error());
      MediaTracks tracks{.segments = std::move(segments).value()};
      // A variant that is its own audio rendition has nothing to join.
      if (variant.audio_url && *variant.audio_url != variant.url) {
        auto audio = rendition_segments(fetch, protocol, *variant.audio_url);
        if (!audio) return fail(std::move(audio).error());
        tracks.audio_segments = std::move(audio).value();
      }
      return tracks;
    }
    case MediaProtocol::dash:
      return resolve_dash_tracks(fetch, variant);
    case MediaProtocol::direct:
      break;
  }
  return MediaTracks{.segments = {variant.url}};
}

// The renditions a user chooses a picture among: an audio rendition listed
// beside them is the sound that goes with them, not another variant. A
// stream of audio renditions alone counts them all.
std::size_t picture_variant_count(const std::vector<MediaVariant>& variants) {
  const auto pictures = static_cast<std::size_t>(std::count_if(
      variants.begin(), variants.end(), [](const MediaVariant& v) { return !v.audio_only; }));
  return pictures == 0 ? variants.size() : pictures;
}

// The restart road: the stored record, pointed at the folder the output is
// written to (the record's own) under a name free there. A new
// folder or name is announced, so nobody keeps showing the old ones. Its
// count is the bytes of the segments an earlier run left whole (`on_disk`),
// the figure the run's reporter keeps storing: a crash before the run's
// first note brings the row back with them, not with 0 B.
CoreResult<Download> restart_record(const MediaEngine& core, Download record,
                                    const std::string& name, const std::filesystem::path& folder,
                                    DownloadStatus status, MediaProtocol protocol,
                                    std::optional<std::string> variant_url, std::uint64_t on_disk) {
  const std::filesystem::path old_destination = record.destination;
  const std::string old_filename = record.filename;
  if (should_replace_stored_media_filename(record.filename)) {
    media_log()->info("[{}] Upgrading bad filename '{}' → '{}'", media_protocol_name(protocol),
                      record.filename, name);
    record.filename = name;
  }
  record.destination = folder;
  record.final_url = std::move(variant_url);
  record.status = status;
  record.error.reset();
  record.saved_without_sound.reset();
  record.downloaded = on_disk;
  const Uuid id = record.id;
  auto saved = core.download_manager->save_with_free_name(std::move(record), id);
  if (!saved) return saved;
  core.event_tx.send(events::DownloadStatusChanged{saved->id, status, std::nullopt});
  if (saved->destination != old_destination || saved->filename != old_filename) {
    core.event_tx.send(events::DownloadUpdated{clone_download(*saved)});
  }
  return saved;
}

CoreResult<Download> new_record(const MediaEngine& core, const MediaStartRequest& request,
                                const Uuid& id, const std::string& name,
                                const std::filesystem::path& folder, DownloadStatus status,
                                std::optional<std::string> variant_url) {
  Download record = new_download(request.master_url, folder, request.queue_id);
  record.id = id;
  record.final_url = std::move(variant_url);
  record.category_id = request.category_id;
  record.filename = name;
  record.status = status;
  record.cookies = request.cookies;
  record.referrer = request.referrer;
  record.size.reset();
  record.downloaded = 0;
  auto saved = core.download_manager->save_with_free_name(std::move(record));
  if (!saved) return saved;
  core.event_tx.send(events::DownloadAdded{clone_download(*saved)});
  core.event_tx.send(events::DownloadStatusChanged{saved->id, status, std::nullopt});
  return saved;
}

void spawn_pipeline(const MediaEngine& core, const Download& record,
                    const std::filesystem::path& folder, MediaTracks tracks,
                    const MediaStartRequest& request, HttpClient client) {
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const std::size_t audio_segments = tracks.audio_segments.size();
  std::vector<std::string> segments = std::move(tracks.segments);
  segments.insert(segments.end(), std::make_move_iterator(tracks.audio_segments.begin()),
                  std::make_move_iterator(tracks.audio_segments.end()));
  MediaPipelineInput input{
      .core = core,
      .download_id = record.id,
      .segment_urls = std::move(segments),
      .audio_segments = audio_segments,
      .audio_unreadable = tracks.audio_unreadable,
      .protocol = request.protocol,
      .output = folder / record.filename,
      .filename = record.filename,
      .page = media_request_headers(request.master_url, request.cookies, request.referrer),
      .client = std::move(client),
      .stop_flag = stop_flag};
  input.rate_limiter = core.download_manager->rate_limiter_for(request.speed_limit);
  try {
    core.media_jobs->try_insert(record.id, [&] {
      MediaJob job;
      job.stop_flag = stop_flag;
      job.run = core.download_manager->spawn_side_task(
          fmt::format("media-{}", uuid_text(record.id)),
          [input = std::move(input), abort = job.abort](std::stop_token shutdown) mutable {
            // The engine's shutdown stops the pipeline like an abort.
            std::stop_callback forward(shutdown, [&] { abort.request_stop(); });
            run_media_pipeline(std::move(input), abort.get_token());
          });
      return job;
    });
  } catch (...) {
    // No thread for the run (the job was not registered): the record
    // stored as Downloading must not stay so with nothing running.
    core.download_manager->slots().release(record.id);
    store_media_failure(core, record.id, request.protocol,
                        core_error_message(task_panic_error(std::current_exception())));
  }
}

CoreResult<Download> start_stream(const MediaEngine& core, MediaStartRequest request) {
  if (request.filename &&
      (request.filename_shown ? is_unusable_shown_media_filename(*request.filename)
                              : is_bad_media_filename(*request.filename))) {
    request.filename.reset();
  }

  // A download whose pipeline runs is left alone: a second pipeline would
  // write the same segment files.
  if (request.existing_id && core.media_jobs->contains(*request.existing_id)) {
    auto loaded = core.download_manager->pool()->get_download(*request.existing_id);
    if (!loaded) return fail(std::move(loaded).error());
    if (*loaded) return std::move(**loaded);
  }

  // The proxy choice of the engine's client at this moment, as for every
  // ordinary download; the run keeps its client to its end.
  HttpClient client = media_client_for(core.download_manager->client());
  const MediaTextFetcher fetch = media_text_fetcher(
      client, media_request_headers(request.master_url, request.cookies, request.referrer),
      request.answer_limit);

  auto load_stored = [&]() -> CoreResult<std::optional<Download>> {
    if (!request.existing_id) return std::optional<Download>{};
    return core.download_manager->pool()->get_download(*request.existing_id);
  };
  // Before the first request: a folder that cannot take the file fails
  // the start, not the finished download. Nothing is made on disk yet: a
  // stream whose playlist cannot be read leaves no folder behind. A
  // restart writes where the record says, beside the segments an earlier
  // run left there.
  auto given = given_folder(request.destination ? request.destination->native() : "");
  if (!given) return fail(std::move(given).error());
  std::filesystem::path folder;
  {
    auto before = load_stored();
    if (!before) return fail(std::move(before).error());
    if (*before && !(*before)->destination.empty()) {
      folder = (*before)->destination;
    } else if (given.value()) {
      folder = std::move(*given.value());
    } else {
      folder = core.current_settings().default_download_path;
    }
  }
  if (auto usable = check_given_folder(folder); !usable) return fail(std::move(usable).error());

  const char* kind = media_protocol_name(request.protocol);
  auto variants = list_variants(fetch, request);
  if (!variants) return fail(std::move(variants).error());
  if (variants->empty()) {
    return fail(CoreError::invalid_operation(fmt::format("No variants found in {} stream", kind)));
  }
  const MediaVariant& chosen = (*variants)[chosen_variant(*variants, request)];
  media_log()->info("[{}] {} variants, chose: {}", kind, picture_variant_count(*variants),
                    chosen.label);

  auto tracks = expand_variant(fetch, request.protocol, chosen);
  if (!tracks) return fail(std::move(tracks).error());
  if (tracks->segments.empty()) {
    return fail(CoreError::invalid_operation(request.protocol == MediaProtocol::dash
                                                 ? "No segments found in DASH manifest"
                                                 : "No segments found in HLS media playlist"));
  }
  media_log()->info("[{}] {} segments to download", kind, tracks->segments.size());
  if (!tracks->audio_segments.empty()) {
    media_log()->info("[{}] {} segments of separate audio to download", kind,
                      tracks->audio_segments.size());
  }
  if (tracks->audio_unreadable) {
    media_log()->warn(
        "[{}] The separate audio names nothing that can be fetched: keeping the picture without "
        "sound",
        kind);
  }

  const std::string name = media_file_name(request.filename, request.page_title, chosen.label,
                                           request.master_url, request.filename_shown);

  // Made only now the stream is known to be there; taken away again if
  // nothing comes to be stored in it. A folder that was there stays.
  const std::optional<std::filesystem::path> made = first_missing_folder(folder);
  auto unmake = [&] {
    if (made) remove_made_folders(folder, *made);
  };
  if (auto writable = prepare_destination_folder(folder); !writable) {
    unmake();
    return fail(std::move(writable).error());
  }

  // Read again now the requests are done, so nothing stored meanwhile is
  // written over.
  std::optional<Download> stored;
  {
    auto loaded = load_stored();
    if (!loaded) {
      unmake();
      return fail(std::move(loaded).error());
    }
    stored = std::move(loaded).value();
  }
  const Uuid id = stored ? stored->id : new_uuid_v4();

  // A stream takes a transfer slot like any download; without one it waits
  // as Queued and its start runs again when a slot is handed to it, though
  // not before its Queued record is stored and announced: a new stream has
  // nothing stored to start from until then, and a stored one would see its
  // Downloading written over.
  TransferSlots& slots = core.download_manager->slots();
  const bool run = request.start_now && slots.take_announcing(id);
  const bool waits = request.start_now && !run;
  if (waits) {
    media_log()->info("[{}] Download {} waits for a transfer slot", kind, uuid_text(id));
    core.download_manager->before_wait_stored(id);
  }
  const DownloadStatus status = run ? DownloadStatus::Downloading : DownloadStatus::Queued;
  std::optional<std::string> variant_url = kept_variant_url(chosen, request);
  auto record =
      stored ? restart_record(
                   core, std::move(*stored), name, folder, status, request.protocol,
                   std::move(variant_url),
                   whole_segment_bytes(media_scratch_dir(folder / name, id),
                                       tracks->segments.size() + tracks->audio_segments.size()))
             : new_record(core, request, id, name, folder, status, std::move(variant_url));
  if (!record) {
    unmake();
    if (waits) slots.withdraw(id);
    if (request.start_now) slots.release(id);
    if (waits) slots.wait_announced(id);
    return record;
  }
  if (waits) slots.wait_announced(id);

  if (run) {
    spawn_pipeline(core, *record, folder, std::move(*tracks), request, std::move(client));
  }
  return record;
}

}  // namespace

CoreResult<Download> start_media_download(const MediaEngine& core, MediaStartRequest request) {
  const std::string address = redact_url_password(request.master_url);
  const MediaProtocol protocol = request.protocol;
  auto started = start_stream(core, std::move(request));
  // The page shows the answer for a moment; the log keeps it.
  if (!started) {
    media_log()->warn("[{}] Stream start refused for {}: {}", media_protocol_name(protocol),
                      address, core_error_message(started.error()));
  }
  return started;
}

}  // namespace velmora
