#include "core/media/media_pipeline.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "core/media/media_fetch.hpp"
#include "core/media/media_remux.hpp"
#include "core/media/media_segments.hpp"
#include "core/runtime/log.hpp"
#include "types/time_text.hpp"

namespace velmora {
namespace {

std::shared_ptr<spdlog::logger> media_log() {
  return log::logger(media_log_target);
}

// Moves `from` to `to` unless something already is at `to`.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
  // A file system without the flag: a hard link fails on an existing target.
  std::error_code error;
  std::filesystem::create_hard_link(from, to, error);
  if (error) return error;
  std::filesystem::remove(from, error);
  return {};
}

void store_failure(const MediaPipelineInput& input, const std::string& text) {
  media_log()->error("HLS download failed: {}", text);
  (void)input.core.download_manager->pool()->update_status(input.download_id,
                                                           DownloadStatus::Failed, text);
  input.core.event_tx.send(
      events::DownloadStatusChanged{input.download_id, DownloadStatus::Failed, text});
}

struct Settled {
  std::optional<Download> record;
  bool renamed_to_mp4 = false;
};

// Puts the remuxed file under its final name and stores the record as
// Completed. The .mp4 name is made free like any other name, so an
// unrelated "X.mp4" already in the folder is never replaced.
Settled settle_completed(const MediaPipelineInput& input, std::uint64_t total,
                         const RemuxResult& remux) {
  Persistence& store = *input.core.download_manager->pool();
  const std::filesystem::path folder = input.output.parent_path();
  std::error_code ignored;

  auto loaded = store.get_download(input.download_id);
  std::optional<Download> record;
  if (loaded && loaded.value()) record = std::move(*loaded.value());
  if (record) {
    record->destination = folder;
    record->size = total;
    record->downloaded = total;
    record->status = DownloadStatus::Completed;
    record->completed_at = utc_now();
    record->error.reset();
  }

  Settled settled;
  std::optional<std::string> final_name;
  if (remux.outcome == RemuxOutcome::remuxed) {
    const std::string ts_name = input.output.filename().string();
    const bool output_is_mp4 = mp4_path_for(input.output) == input.output;
    if (output_is_mp4) {
      // The joined file carries the final name already: the remuxed file
      // replaces it only now that ffmpeg succeeded.
      std::error_code error;
      std::filesystem::rename(remux.temp, input.output, error);
      if (!error) final_name = ts_name;
    } else {
      std::string wanted = mp4_path_for(input.output).filename().string();
      std::optional<std::string> chosen;
      if (record) {
        Download candidate = *record;
        candidate.filename = std::move(wanted);
        if (auto saved = input.core.download_manager->save_with_free_name(std::move(candidate),
                                                                          input.download_id)) {
          chosen = saved->filename;
        }
      } else {
        chosen = input.core.download_manager->unique_filename(wanted, folder, input.download_id);
      }
      if (chosen && !rename_no_replace(remux.temp, folder / *chosen)) {
        final_name = chosen;
        std::filesystem::remove(input.output, ignored);
      }
    }
    if (final_name) {
      media_log()->info("Remuxed to MP4: {}", (folder / *final_name).string());
      settled.renamed_to_mp4 = true;
    } else {
      media_log()->warn("Could not move the remuxed file into place, keeping .ts");
    }
    std::filesystem::remove(remux.temp, ignored);
  }
  if (!final_name) {
    final_name = utf8_path_text(input.output.filename()).value_or(input.filename);
  }

  if (record) {
    record->filename = *final_name;
    (void)store.save_download(*record);
  }
  settled.record = std::move(record);
  return settled;
}

}  // namespace

void run_media_pipeline(MediaPipelineInput input, std::stop_token abort) {
  const MediaSegmentsJob job{.download_id = input.download_id,
                             .segment_urls = input.segment_urls,
                             .output = input.output,
                             .client = input.client,
                             .headers = media_request_headers(input.cookies, input.referrer),
                             .events = input.core.event_tx,
                             .stop_flag = input.stop_flag,
                             .stop = abort,
                             .retry_base = input.retry_base,
                             .hooks = input.hooks};
  const auto started = std::chrono::steady_clock::now();
  CoreResult<std::uint64_t> result = download_media_segments(job);

  input.core.media_jobs->remove_if(input.download_id, input.stop_flag);
  const std::filesystem::path scratch = media_scratch_dir(input.output, input.download_id);
  std::error_code ignored;

  // Only the job's own stop counts as the user's, whatever an error says;
  // a stop that came during the join leaves the status the stop wrote.
  if (input.stop_flag->load() || abort.stop_requested()) {
    const std::string text = core_error_message(
        result ? CoreError::invalid_operation(media_stopped_text) : result.error());
    media_log()->info("HLS download stopped by user: {}", text);
    // The segments stay for the next run, which joins them again.
    if (result) std::filesystem::remove(input.output, ignored);
    return;
  }
  if (!result) {
    store_failure(input, core_error_message(result.error()));
    return;
  }

  const std::uint64_t total = result.value();
  std::filesystem::remove_all(scratch, ignored);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  media_log()->info("[HLS] Merge complete: {} bytes, {:.1f}s elapsed", total, elapsed);
  media_log()->info("HLS download complete: {} ({} bytes, {} segments)", input.output.string(),
                    total, input.segment_urls.size());

  const RemuxResult remux = remux_to_temp(*input.spawner, input.output);
  const Settled settled = settle_completed(input, total, remux);

  input.core.event_tx.send(events::DownloadProgress{input.download_id, total, total, 0, 0});
  input.core.event_tx.send(
      events::DownloadStatusChanged{input.download_id, DownloadStatus::Completed, std::nullopt});
  if (settled.renamed_to_mp4 && settled.record) {
    input.core.event_tx.send(events::DownloadUpdated{*settled.record});
  }
}

}  // namespace velmora
