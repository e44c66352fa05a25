#include "core/media/media_pipeline.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/media/media_container.hpp"
#include "core/media/media_fetch.hpp"
#include "core/media/media_remux.hpp"
#include "core/media/media_scratch.hpp"
#include "core/media/media_segments.hpp"
#include "core/runtime/log.hpp"
#include "types/time_text.hpp"

namespace velmora {
namespace {

// A name taken by someone else between the free-name search and the move
// sends the search round again; this bounds how often.
constexpr int kPlaceAttempts = 8;

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// Moves `name` out of the scratch folder to `to` unless something already
// is at `to`.
std::error_code move_no_replace(const ScratchFolder& scratch, const char* name,
                                const std::filesystem::path& to) {
  if (::renameat2(scratch.fd(), name, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
  // A file system without the flag: a hard link fails on an existing target.
  if (::linkat(scratch.fd(), name, AT_FDCWD, to.c_str(), 0) != 0) {
    return {errno, std::generic_category()};
  }
  scratch.remove(name);
  return {};
}

void store_failure(const MediaPipelineInput& input, const std::string& text) {
  store_media_failure(input.core, input.download_id, input.protocol, text);
}

// The run's transfer slot, given back once the run has stored how it
// ended, so a waiting download never starts before this one's ending is
// announced. A pause or cancel that took the job out of the registry gave
// the slot back itself (and the id may hold a new one by now).
class RunSlot {
 public:
  explicit RunSlot(const MediaPipelineInput& input) : input_(input) {}
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  ~RunSlot() {
    if (owned_) input_.core.download_manager->slots().release(input_.download_id);
  }
  // Takes the job out of the registry, keeping the slot to give back when
  // the job was still this run's.
  void leave_registry() {
    owned_ = input_.core.media_jobs->remove_if(input_.download_id, input_.stop_flag) || owned_;
  }

 private:
  const MediaPipelineInput& input_;
  bool owned_ = false;
};

bool stopped_by_user(const MediaPipelineInput& input, const std::stop_token& abort) {
  return input.stop_flag->load() || abort.stop_requested();
}

// Moves the finished file out of the scratch folder into the download
// folder under `wanted`, or the next free name when `wanted` is taken: the
// name is chosen (and stored with the record) under the engine-wide name
// lock, and the move never replaces what is there, so a file that appeared
// at the name meanwhile survives and the search goes round again. Answers
// the name the file now has.
CoreResult<std::string> place_in_folder(const MediaPipelineInput& input,
                                        const ScratchFolder& scratch, const char* source,
                                        const std::string& wanted,
                                        std::optional<Download>& record) {
  DownloadManager& manager = *input.core.download_manager;
  const std::filesystem::path folder = input.output.parent_path();
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    std::string name;
    if (record) {
      Download candidate = *record;
      candidate.filename = wanted;
      auto saved = manager.save_with_free_name(std::move(candidate), input.download_id);
      if (!saved) return fail(std::move(saved).error());
      record = std::move(saved).value();
      name = record->filename;
    } else {
      name = manager.unique_filename(wanted, folder, input.download_id);
    }
    const std::error_code moved = move_no_replace(scratch, source, folder / name);
    if (!moved) return name;
    if (moved != std::errc::file_exists) return fail(CoreError::io(moved.message()));
  }
  return fail(CoreError::io(fmt::format("No free name for {} in {}", wanted, folder.string())));
}

// The name the finished file is placed under: the remux's MP4; without
// one, the joined stream under the record's name ending in what the stream
// holds: a DASH stream's fragmented MP4 is never named ".ts", nor an HLS
// stream's MPEG-TS ".mp4" (which the page proposes for the MP4 the remux
// normally makes). A head that tells nothing leaves an HLS stream ".ts".
std::string placed_name(const MediaPipelineInput& input, const ScratchFolder& scratch,
                        bool remuxed) {
  if (remuxed) return mp4_path_for(input.output).filename().string();
  const std::string name = input.output.filename().string();
  if (const auto extension = container_extension(file_head_at(scratch.fd(), kJoinedStreamName))) {
    return with_container_extension(name, *extension);
  }
  if (input.protocol == MediaProtocol::hls) return with_container_extension(name, ".ts");
  return name;
}

// Puts the remuxed file (or, without one, the joined stream) under its
// final name and stores the record as Completed.
CoreResult<std::optional<Download>> settle_completed(const MediaPipelineInput& input,
                                                     std::uint64_t total,
                                                     const ScratchFolder& scratch,
                                                     const RemuxResult& remux) {
  Persistence& store = *input.core.download_manager->pool();
  auto loaded = store.get_download(input.download_id);
  std::optional<Download> record;
  if (loaded && loaded.value()) record = std::move(*loaded.value());
  if (record) record->destination = input.output.parent_path();

  const bool remuxed = remux.outcome == RemuxOutcome::remuxed;
  const std::string wanted = placed_name(input, scratch, remuxed);
  auto placed = place_in_folder(input, scratch, remuxed ? kRemuxOutputName : kJoinedStreamName,
                                wanted, record);
  if (!placed) return fail(std::move(placed).error());
  if (remuxed)
    media_log()->info("Remuxed to MP4: {}", (input.output.parent_path() / *placed).string());

  // The remux changes the length, and a separate audio left out of the
  // placed file does not count: the record tells the placed file's, not
  // the joined streams'.
  std::uint64_t length = total;
  if (remuxed || input.audio_segments > 0) {
    std::error_code unmeasured;
    const auto measured =
        std::filesystem::file_size(input.output.parent_path() / *placed, unmeasured);
    if (!unmeasured) length = measured;
  }
  if (record) {
    record->filename = *placed;
    record->size = length;
    record->downloaded = length;
    record->status = DownloadStatus::Completed;
    record->completed_at = utc_now();
    record->error.reset();
    record->saved_without_sound.reset();
    if (input.audio_unreadable) {
      record->saved_without_sound = kSoundUnreadable;
    } else if (remux.sound_left_out != nullptr) {
      record->saved_without_sound = remux.sound_left_out;
    }
    (void)store.save_download(*record);
  }
  return record;
}

void run_pipeline(const MediaPipelineInput& input, const std::stop_token& abort, RunSlot& slot) {
  Persistence& store = *input.core.download_manager->pool();
  // The bytes of whole segments and the total shown, for a row read after
  // a crash.
  auto note_progress = [&store, id = input.download_id](std::uint64_t bytes,
                                                        std::optional<std::uint64_t> total) {
    store.note_download_progress(id, bytes, total);
  };
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> last_figures;
  const MediaSegmentsJob job{
      .download_id = input.download_id,
      .protocol = input.protocol,
      .segment_urls = input.segment_urls,
      .audio_segments = input.audio_segments,
      .output = input.output,
      .client = input.client,
      .headers = input.page,
      .events = input.core.event_tx,
      .stop_flag = input.stop_flag,
      .stop = abort,
      .retry_base = input.retry_base,
      .hooks = input.hooks,
      .rate_limiter = input.rate_limiter,
      .note_progress = note_progress,
      .last_figures = [&last_figures](std::uint64_t shown, std::optional<std::uint64_t> total) {
        last_figures.emplace(shown, total);
      }};
  const auto started = std::chrono::steady_clock::now();
  CoreResult<std::uint64_t> result = download_media_segments(job);

  slot.leave_registry();
  const std::filesystem::path scratch_path = media_scratch_dir(input.output, input.download_id);
  std::error_code ignored;

  // Only the job's own stop counts as the user's, whatever an error says;
  // a stop that came during the join leaves the status the stop wrote.
  if (stopped_by_user(input, abort)) {
    // What the row showed stays with it, also after a restart (a pause, a
    // cancel and the engine's shutdown write no count of their own).
    if (last_figures) {
      if (auto stored =
              store.store_last_count(input.download_id, last_figures->first, last_figures->second);
          !stored) {
        media_log()->warn("Failed to store the count of {}: {}", input.filename,
                          core_error_message(stored.error()));
      }
    }
    const std::string text = core_error_message(
        result ? CoreError::invalid_operation(media_stopped_text) : result.error());
    media_log()->info("{} download stopped by user: {}", media_protocol_name(input.protocol), text);
    // The segments stay for the next run, which joins them again.
    if (result) {
      std::filesystem::remove(scratch_path / kJoinedStreamName, ignored);
      std::filesystem::remove(scratch_path / kJoinedAudioName, ignored);
    }
    return;
  }
  if (!result) {
    store_failure(input, core_error_message(result.error()));
    return;
  }

  const std::uint64_t total = result.value();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const char* kind = media_protocol_name(input.protocol);
  media_log()->info("[{}] Merge complete: {} bytes, {:.1f}s elapsed", kind, total, elapsed);
  media_log()->info("{} download complete: {} ({} bytes, {} segments)", kind, input.output.string(),
                    total, input.segment_urls.size());

  auto scratch = ScratchFolder::open(scratch_path);
  if (!scratch) {
    store_failure(input, core_error_message(scratch.error()));
    return;
  }
  const RemuxResult remux =
      remux_in_scratch(*input.spawner, input.protocol, *scratch, input.audio_segments > 0);
  auto settled = settle_completed(input, total, *scratch, remux);
  if (!settled) {
    // The joined stream stays in the scratch folder for the next run.
    store_failure(input, core_error_message(settled.error()));
    return;
  }
  std::filesystem::remove_all(scratch_path, ignored);

  const std::optional<Download>& record = *settled;
  const std::uint64_t length = record && record->size ? *record->size : total;
  // The record before the status: whoever announces the completion (the
  // page's toast) names the file placed and tells what it lacks.
  if (record &&
      (record->filename != input.filename || length != total || record->saved_without_sound)) {
    input.core.event_tx.send(events::DownloadUpdated{*record});
  }
  input.core.event_tx.send(events::DownloadProgress{input.download_id, length, length, 0, 0});
  input.core.event_tx.send(
      events::DownloadStatusChanged{input.download_id, DownloadStatus::Completed, std::nullopt});
}

}  // namespace

void store_media_failure(const MediaEngine& core, const Uuid& id, MediaProtocol protocol,
                         const std::string& text) {
  media_log()->error("{} download failed: {}", media_protocol_name(protocol), text);
  (void)core.download_manager->pool()->update_status(id, DownloadStatus::Failed, text);
  core.event_tx.send(events::DownloadStatusChanged{id, DownloadStatus::Failed, text});
}

void run_media_pipeline(MediaPipelineInput input, std::stop_token abort) {
  // Whatever escapes a run (no thread or memory left for it, a throwing
  // library) still ends the download with a status, never leaving the row
  // Downloading with nothing running.
  RunSlot slot(input);
  try {
    run_pipeline(input, abort, slot);
  } catch (...) {
    const std::string text = core_error_message(task_panic_error(std::current_exception()));
    slot.leave_registry();
    if (stopped_by_user(input, abort)) {
      media_log()->info("{} download stopped by user: {}", media_protocol_name(input.protocol),
                        text);
      return;
    }
    store_failure(input, text);
  }
}

}  // namespace velmora
