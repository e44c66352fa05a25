/*
 * Turns downloads stored as Downloading into Paused ones and brings their byte counts into line
 * with the disk. reset_stale_downloads reads the total and the interrupted rows first, then writes
 * each row's status and after it the counts. store_counts gets the figures from
 * segments_from_parts and writes only those that differ from the stored ones. The returned records
 * stay as read, with their old status and counts. A failed store call ends the run, and nothing
 * here undoes earlier writes.
 */
#include "core/manager/manager_stale_repair.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/manager/manager.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {

namespace {

// The segments as the resume will find them: each count what its part file
// holds; nullopt when no segment has a part file.
std::optional<std::vector<Segment>> segments_from_parts(const Download& download,
                                                        const std::filesystem::path& scratch) {
  // A copy, so that store_counts can compare each new count with the stored one at the same index.
  std::vector<Segment> segments = download.segments;
  bool any_part = false;
  for (Segment& segment : segments) {
    const auto length = file_length(part_file_path(scratch, download.id, segment.index));
    // The file's presence counts, not its size: an empty part file is enough to make the parts the
    // source of the counts.
    any_part = any_part || length.has_value();
    segment.downloaded = usable_part_bytes(segment, length);
    const auto range = segment_length(segment);
    // The flag can be cleared here but not set. A complete segment of 1000 bytes whose part yields
    // 600 becomes incomplete, while an incomplete one with all 1000 stays so. A segment without a
    // known length is cleared too.
    segment.complete = segment.complete && range && segment.downloaded == *range;
  }
  if (!any_part) return std::nullopt;
  return segments;
}

CoreStatus store_counts(Persistence& store, const Download& download,
                        const std::optional<std::filesystem::path>& scratch) {
  const auto from_parts =
      scratch ? segments_from_parts(download, *scratch) : std::optional<std::vector<Segment>>{};
  if (!from_parts) {
    // No part to go by: the download's own count is stored every 5 s, its
    // segments' every 2 s, so the larger is the nearer.
    std::uint64_t kept = 0;
    for (const Segment& segment : download.segments) kept += segment.downloaded;
    // With 900 stored for the download and segments of 400 and 300, the 900 stays; segments of 400
    // and 600 raise it to 1000.
    if (kept <= download.downloaded) return Unit{};
    return store.update_downloaded(download.id, kept);
  }
  std::uint64_t kept = 0;
  for (std::size_t i = 0; i < from_parts->size(); ++i) {
    const Segment& segment = (*from_parts)[i];
    kept += segment.downloaded;
    // Unchanged segments cost no write. With stored segments of 500 and 300 and usable parts of
    // 520 and 300, only the first is written, and the total becomes 820.
    if (segment.downloaded == download.segments[i].downloaded &&
        segment.complete == download.segments[i].complete) {
      continue;
    }
    if (auto written =
            store.update_segment(download.id, segment.index, segment.downloaded, segment.complete);
        !written) {
      return written;
    }
  }
  if (kept == download.downloaded) return Unit{};
  return store.update_downloaded(download.id, kept);
}

}  // namespace

// Must run before any transfer starts, because every Downloading row is taken as interrupted
// without looking for a running task.
CoreResult<StaleRepair> reset_stale_downloads(Persistence& store,
                                              const ScratchDirOf& scratch_dir_of) {
  auto stored = store.count_downloads();
  if (!stored) return fail(std::move(stored).error());
  auto interrupted = store.get_downloads_with_status(DownloadStatus::Downloading);
  if (!interrupted) return fail(std::move(interrupted).error());
  StaleRepair repair{*stored, std::move(interrupted).value()};

  const auto log = log::logger(manager_log_target);
  log->info("Loaded {} downloads from database", repair.stored);
  for (const Download& download : repair.repaired) {
    log->debug("Resetting stale Downloading → Paused: {}", download.filename);
    if (auto written = store.update_status(download.id, DownloadStatus::Paused, std::nullopt);
        !written) {
      return fail(std::move(written).error());
    }
    // The default argument is an empty function, and calling one would throw, so it is tested
    // first.
    const auto scratch = scratch_dir_of ? std::optional(scratch_dir_of(download)) : std::nullopt;
    if (auto written = store_counts(store, download, scratch); !written) {
      return fail(std::move(written).error());
    }
  }
  return repair;
}

}  // namespace velmora
