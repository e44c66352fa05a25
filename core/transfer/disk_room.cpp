/*
 * Works out how many bytes a download still needs on each volume and refuses it when the free
 * space falls short. Both public checks go through needs_for, which makes one need when scratch
 * directory and destination share a volume and two otherwise, then through check_needs, which logs
 * and returns an I/O error at the first shortfall. They differ in the bytes left to fetch: the
 * merge check passes 0. Nothing is reserved, so space counted here can be gone later.
 */
#include "core/transfer/disk_room.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

std::string size_text(std::uint64_t bytes) {
  constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1536 becomes "1.5 KiB"; the bound on unit keeps 1024 TiB and more in TiB instead of reading
  // past the table.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

struct Need {
  std::filesystem::path folder;
  std::uint64_t bytes = 0;
};

CoreStatus check_needs(const Download& download, const std::vector<Need>& needs,
                       const FreeSpaceQuery& free_space) {
  for (const Need& need : needs) {
    // Skipped before the volume is asked, as for the scratch directory when the merge goes to
    // another volume.
    if (need.bytes == 0) continue;
    const std::filesystem::path volume = existing_ancestor(need.folder);
    // A volume that cannot tell its free space is not refused.
    const std::optional<std::uint64_t> free = free_space ? free_space(volume) : std::nullopt;
    if (!free || *free >= need.bytes) continue;
    const std::string text = fmt::format(
        "Not enough free space for {}: {} more needed in {}, only {} free. What was downloaded "
        "is kept; free some space and resume.",
        download.filename, size_text(need.bytes), display_path(need.folder), size_text(*free));
    log::logger(download_task_log_target)->error("{}", text);
    return fail(CoreError::io(text));
  }
  return Unit{};
}

std::vector<Need> needs_for(const Download& download, const std::filesystem::path& scratch_dir,
                            std::uint64_t still_to_fetch,
                            const std::vector<std::uint64_t>& lengths) {
  std::uint64_t total = 0;
  for (const std::uint64_t length : lengths) total += length;
  // An unknown answer counts as two volumes.
  if (same_volume(scratch_dir, download.destination).value_or(false)) {
    return {{scratch_dir, still_to_fetch + merge_peak_bytes(lengths, lengths.size() > 1)}};
  }
  return {{scratch_dir, still_to_fetch}, {download.destination, total}};
}

}  // namespace

std::uint64_t merge_peak_bytes(const std::vector<std::uint64_t>& lengths, bool moves_first) {
  // A single part becomes the file under a second name: nothing is copied.
  if (lengths.size() <= 1 && moves_first) return 0;
  std::uint64_t peak = 0;
  std::uint64_t pending = 0;
  for (std::size_t i = moves_first ? 1 : 0; i < lengths.size(); ++i) {
    pending += lengths[i];
    // Taken before the reset, since a batch exists twice until its release. With moves_first,
    // parts of 10, 20, 30 and 5 MiB give pending 20, 50 (released, being over 32) and 5, so the
    // peak is 50 MiB.
    peak = std::max(peak, pending);
    if (pending >= merge_release_batch_bytes) pending = 0;
  }
  return peak;
}

CoreStatus check_room_for_download(const Download& download,
                                   const std::filesystem::path& scratch_dir, std::uint64_t on_disk,
                                   const FreeSpaceQuery& free_space) {
  if (!download.size) return Unit{};
  std::vector<std::uint64_t> lengths;
  for (const Segment& segment : download.segments) {
    if (const auto length = segment_length(segment)) lengths.push_back(*length);
  }
  // Without any segment length the whole size stands as one part.
  if (lengths.empty()) lengths.push_back(*download.size);
  // The comparison keeps the unsigned subtraction from wrapping when more is on disk than the
  // stated size.
  const std::uint64_t still = *download.size > on_disk ? *download.size - on_disk : 0;
  return check_needs(download, needs_for(download, scratch_dir, still, lengths), free_space);
}

CoreStatus check_room_for_merge(const Download& download, const std::filesystem::path& scratch_dir,
                                const std::vector<std::uint64_t>& lengths,
                                const FreeSpaceQuery& free_space) {
  return check_needs(download, needs_for(download, scratch_dir, 0, lengths), free_space);
}

}  // namespace velmora
