#pragma once

// The end of a download: its part files joined, in segment order, into the
// final file, and the completion written and announced.
//
// The merge writes a temporary sibling of the final file, syncs it and
// renames it over the final name, so the final path only ever holds a
// whole file. A download of one part gets its part linked into place
// instead of copied. The part files stay until the store records the download as
// Completed: a crash or a full disk at any point before that loses nothing,
// and the next start simply merges again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/transfer/download_task.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

struct MergeHooks {
  // Runs after each part has been copied into the temporary file (tests
  // end the process there to play a crash).
  std::function<void(std::uint32_t index)> after_part_copied;
};

// Joins the parts into the final file and returns their lengths, one per
// segment in record order. Refuses, before touching the final file, a
// missing part or a part whose length differs from its segment's range.
CoreResult<std::vector<std::uint64_t>> merge_segments(const Download& download,
                                                      const std::filesystem::path& scratch_dir,
                                                      const MergeHooks& hooks = {});

// Records the merge in the task's record (segments complete with their
// lengths, size, downloaded, Completed, completed_at), saves it, writes the
// status, announces DownloadStatusChanged and DownloadUpdated, then removes
// the part files and the scratch directory when that leaves it empty.
CoreStatus complete_download(DownloadTask& task, const std::vector<std::uint64_t>& lengths);

// Removes the download's part files (a warning for each that resists) and
// then the scratch directory if it is empty.
void remove_part_files(const Download& download, const std::filesystem::path& scratch_dir);

}  // namespace velmora
