#pragma once

// The end of a download: its part files joined, in segment order, into the
// final file, and the completion written and announced.
//
// The first part becomes the merged file (a rename, no copy) and the others
// are appended to it; parts leave as soon as their bytes are durable in it,
// recorded in a journal beside them, so the disk never holds much more than
// the file, and a crash at any step resumes the merge where it was. The
// merged file is moved to the final name without replacing anything: a name
// taken meanwhile gives the next free one. A download of one part gets its
// part linked into place instead. See docs/resume-and-merge.md.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/transfer/download_task.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// Looks at what a merge of this download begun before left, at a start
// before the parts are trusted: true when the merge goes on from there
// (parts have left the scratch directory, or the file is in place already).
// Otherwise it undoes the leftovers (a first part that took appended
// bytes is cut back to its range, the merged file's name and the journal
// go) and answers false.
bool prepare_merge_resume(const Download& download, const std::filesystem::path& scratch_dir);

// Joins the parts (or goes on with a merge begun before) into the final
// file and returns their lengths, one per segment in record order. Refuses,
// before touching anything, a missing part, a part whose length differs
// from its segment's range and a volume without room for the merge. The
// task's record may come back with another file name (the one it was
// given when its own was taken).
CoreResult<std::vector<std::uint64_t>> merge_segments(DownloadTask& task);

// Records the merge in the task's record (segments complete with their
// lengths, size, downloaded, Completed, completed_at), saves it, writes the
// status, announces DownloadStatusChanged and DownloadUpdated, then removes
// the part files, the journal and the scratch directory when that leaves it
// empty.
CoreStatus complete_download(DownloadTask& task, const std::vector<std::uint64_t>& lengths);

// Removes the task's part files (a warning for each that resists), its
// validator, merge journal and merged file's own name, and then the scratch
// directory if that leaves it empty and no other download uses it.
void remove_part_files(const DownloadTask& task);

}  // namespace velmora
