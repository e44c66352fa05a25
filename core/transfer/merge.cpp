#include "core/transfer/merge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/validator_file.hpp"
#include "types/time_text.hpp"

namespace velmora {
namespace {

// The buffer of the plain copy, used only where the kernel cannot copy.
constexpr std::size_t kCopyBufferBytes = 1024 * 1024;
// Asked of copy_file_range at a time; it may move fewer.
constexpr std::size_t kKernelCopyBytes = std::size_t{1} << 30;

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports a failure of the close itself (a late write
  // error on some file systems).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

enum class CopySide { read, write };
struct CopyFailure {
  CopySide side;
  std::string text;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Copies the rest of `in` from `in_offset` to `out` at `out_offset` with
// pread and pwrite: each part is written at its own place in the file.
std::optional<CopyFailure> copy_buffered(int in, int out, off_t in_offset, off_t out_offset,
                                         std::uint64_t& copied) {
  std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]());
  while (true) {
    const ssize_t got = ::pread(in, buffer.get(), kCopyBufferBytes, in_offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyFailure{CopySide::read, os_error_text(errno)};
    if (got == 0) return std::nullopt;
    in_offset += got;
    const char* data = buffer.get();
    auto left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t put = ::pwrite(out, data, left, out_offset);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        return CopyFailure{CopySide::write,
                           put == 0 ? "failed to write whole buffer" : os_error_text(errno)};
      }
      data += put;
      out_offset += put;
      left -= static_cast<std::size_t>(put);
    }
    copied += static_cast<std::uint64_t>(got);
  }
}

// The kernel copies (no byte passes through this process) as far as it
// can; whatever it leaves, for lack of support or an error, goes the plain
// way, which also tells a read failure from a write failure.
std::optional<CopyFailure> copy_part(int in, int out, std::uint64_t out_offset,
                                     std::uint64_t expected, std::uint64_t& copied) {
  loff_t in_at = 0;
  auto out_at = static_cast<loff_t>(out_offset);
  while (true) {
    const ssize_t moved = ::copy_file_range(in, &in_at, out, &out_at, kKernelCopyBytes, 0);
    if (moved > 0) {
      copied += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    // Some file systems answer 0 instead of an error when they cannot copy.
    if (moved == 0 && copied >= expected) return std::nullopt;
    break;
  }
  return copy_buffered(in, out, in_at, out_at, copied);
}

class Merge {
 public:
  Merge(const Download& download, const std::filesystem::path& scratch_dir,
        std::filesystem::path final_path, const MergeHooks& hooks)
      : download_(download),
        scratch_dir_(scratch_dir),
        final_path_(std::move(final_path)),
        temp_path_(merge_temp_path(final_path_)),
        final_text_(display_path(final_path_)),
        hooks_(hooks) {}

  CoreResult<std::vector<std::uint64_t>> run();

 private:
  CoreStatus check_parts();
  CoreStatus copy_one(std::size_t i, int out);
  CoreStatus copy_parts(int out);
  bool link_single_part();
  CoreStatus write_final();
  CoreStatus move_into_place(FileHandle& file);
  CoreError failed_io(std::string text) const { return CoreError::io(std::move(text)); }

  const Download& download_;
  const std::filesystem::path& scratch_dir_;
  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  std::string final_text_;
  const MergeHooks& hooks_;
  std::vector<std::uint64_t> lengths_;
  std::vector<std::uint64_t> offsets_;  // where each part starts in the final file
  std::uint64_t total_ = 0;
};

CoreStatus Merge::check_parts() {
  for (const Segment& segment : download_.segments) {
    const auto path = part_file_path(scratch_dir_, download_.id, segment.index);
    const auto length = file_length(path);
    if (!length) {
      task_log()->error("Segment temp file missing: {} - download corrupted", display_path(path));
      return fail(CoreError::unknown(fmt::format(
          "Segment {} temp file missing - download may be corrupted. Delete and restart.",
          segment.index)));
    }
    // A part that does not hold exactly its range would shift every byte
    // after it; better no file than a wrong one.
    if (const auto range = segment_length(segment); range && *length != *range) {
      task_log()->error("Segment temp file {} holds {} bytes instead of {} - download corrupted",
                        display_path(path), *length, *range);
      return fail(CoreError::unknown(fmt::format(
          "Segment {} temp file holds {} bytes instead of {}. Resume the download to fetch it "
          "again.",
          segment.index, *length, *range)));
    }
    lengths_.push_back(*length);
    offsets_.push_back(total_);
    total_ = saturating_add(total_, *length);
    task_log()->info("Segment {} temp file verified: {} (size: {} bytes)", segment.index,
                     display_path(path), *length);
  }
  return Unit{};
}

CoreStatus Merge::copy_one(std::size_t i, int out) {
  const Segment& segment = download_.segments[i];
  const auto path = part_file_path(scratch_dir_, download_.id, segment.index);
  const std::string path_text = display_path(path);
  task_log()->info("Copying segment {} from {}", segment.index, path_text);
  FileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to open temp file {}: {}", path_text, text);
    return fail(failed_io(text));
  }
  std::uint64_t copied = 0;
  if (auto failure = copy_part(in.get(), out, offsets_[i], lengths_[i], copied)) {
    if (failure->side == CopySide::read) {
      task_log()->error("Failed to read from temp file {}: {}", path_text, failure->text);
    } else {
      task_log()->error("Failed to write to final file {}: {}", final_text_, failure->text);
    }
    return fail(failed_io(failure->text));
  }
  // Parts cannot change while no worker runs; a length that still moved
  // means something else writes there.
  if (copied != lengths_[i]) {
    return fail(
        failed_io(fmt::format("segment {} temp file changed during the merge ({} bytes "
                              "copied, {} expected)",
                              segment.index, copied, lengths_[i])));
  }
  task_log()->info("Segment {} copied successfully", segment.index);
  if (hooks_.after_part_copied) hooks_.after_part_copied(segment.index);
  return Unit{};
}

// One thread, in order: the copies into one file are serialised by its
// write lock anyway, and threads waiting on it only burn CPU.
CoreStatus Merge::copy_parts(int out) {
  for (std::size_t i = 0; i < lengths_.size(); ++i) {
    if (auto copied = copy_one(i, out); !copied) return copied;
  }
  return Unit{};
}

// A single part already is the whole file: a second name for it in the
// destination replaces the copy. The part keeps its own name until the
// final name holds the file, so a crash in between loses nothing.
bool Merge::link_single_part() {
  if (lengths_.size() != 1) return false;
  const auto path = part_file_path(scratch_dir_, download_.id, download_.segments[0].index);
  if (::link(path.c_str(), temp_path_.c_str()) != 0) {
    // Another file system, or one without hard links: copy instead.
    task_log()->info("Cannot link {} into place ({}), copying it", display_path(path),
                     os_error_text(errno));
    return false;
  }
  task_log()->info("Segment {} linked into place from {}", download_.segments[0].index,
                   display_path(path));
  if (hooks_.after_part_copied) hooks_.after_part_copied(download_.segments[0].index);
  return true;
}

CoreStatus Merge::move_into_place(FileHandle& file) {
  if (::fsync(file.get()) != 0) return fail(failed_io(os_error_text(errno)));
  if (file.close() != 0) return fail(failed_io(os_error_text(errno)));
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to move the merged file into place {}: {}", final_text_, text);
    return fail(failed_io(text));
  }
  // When the final name already was this very file (a merge that ran to
  // here before a crash), the rename leaves both names: drop the sibling.
  ::unlink(temp_path_.c_str());
  if (auto failure = sync_directory(final_path_.parent_path())) return fail(failed_io(*failure));
  return Unit{};
}

CoreStatus Merge::write_final() {
  task_log()->info("Creating final file: {}", final_text_);
  // A sibling left by a crash may be a second name of a part: writing
  // through it would change the part, so it goes before anything is written.
  if (::unlink(temp_path_.c_str()) != 0 && errno != ENOENT) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to create final file {}: {}", final_text_, text);
    return fail(failed_io(text));
  }
  if (link_single_part()) {
    FileHandle linked(::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!linked.valid()) return fail(failed_io(os_error_text(errno)));
    if (auto moved = move_into_place(linked); !moved) return moved;
    // From here the part's bytes are the final file: the part's own name
    // must not outlive the merge, or a later write to the part (a fetch
    // again after a failed completion) would change the finished file.
    const auto part = part_file_path(scratch_dir_, download_.id, download_.segments[0].index);
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) {
      task_log()->warn("Failed to remove temp file {}: {}", display_path(part),
                       os_error_text(errno));
    }
    return Unit{};
  }
  FileHandle out(::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to create final file {}: {}", final_text_, text);
    return fail(failed_io(text));
  }
  if (auto copied = copy_parts(out.get()); !copied) return copied;
  return move_into_place(out);
}

CoreResult<std::vector<std::uint64_t>> Merge::run() {
  task_log()->info("Merging {} segments into {}", download_.segments.size(), final_text_);
  if (auto checked = check_parts(); !checked) return fail(std::move(checked).error());

  std::error_code error;
  std::filesystem::create_directories(download_.destination, error);
  if (error) {
    task_log()->error("Failed to create destination directory {}: {}",
                      display_path(download_.destination), error.message());
    return fail(failed_io(error.message()));
  }
  if (auto written = write_final(); !written) {
    // The half-written sibling is of no use; the parts are all still here.
    ::unlink(temp_path_.c_str());
    return fail(std::move(written).error());
  }
  task_log()->info("Merge complete: {}", final_text_);
  return std::move(lengths_);
}

}  // namespace

CoreResult<std::vector<std::uint64_t>> merge_segments(const Download& download,
                                                      const std::filesystem::path& scratch_dir,
                                                      const MergeHooks& hooks) {
  auto final_path = final_file_path(download);
  if (!final_path) return fail(std::move(final_path).error());
  Merge merge(download, scratch_dir, std::move(final_path).value(), hooks);
  return merge.run();
}

void remove_part_files(const Download& download, const std::filesystem::path& scratch_dir) {
  for (const Segment& segment : download.segments) {
    const auto path = part_file_path(scratch_dir, download.id, segment.index);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      task_log()->warn("Failed to remove temp file {}: {}", display_path(path),
                       os_error_text(errno));
    }
  }
  remove_validator_file(scratch_dir, download.id);
  // Only when empty: other downloads may keep their parts here.
  ::rmdir(scratch_dir.c_str());
}

CoreStatus complete_download(DownloadTask& task, const std::vector<std::uint64_t>& lengths) {
  Download& download = task.download;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < download.segments.size() && i < lengths.size(); ++i) {
    Segment& segment = download.segments[i];
    const std::uint64_t length = lengths[i];
    segment.complete = true;
    segment.downloaded = length;
    if (length > 0 && segment.end == unknown_segment_end) {
      segment.end = saturating_add(segment.start, length) - 1;
    }
    total = saturating_add(total, length);
  }
  if (!download.size && total > 0) {
    download.size = total;
    task_log()->info("Final download size determined: {} bytes", total);
  }
  download.status = DownloadStatus::Completed;
  download.downloaded = download.size ? std::max(*download.size, total) : total;
  download.error.reset();
  download.completed_at = utc_now();

  if (auto saved = save_task_record(task); !saved) return saved;
  if (auto written =
          task.db_pool->update_status(download.id, DownloadStatus::Completed, std::nullopt);
      !written) {
    return written;
  }
  // The status write stamps its own completion time; the announced record
  // carries that very instant.
  if (auto stored = task.db_pool->get_download(download.id);
      stored && stored.value() && stored.value()->completed_at) {
    download.completed_at = stored.value()->completed_at;
  }
  send_core_event(
      task, events::DownloadStatusChanged{download.id, DownloadStatus::Completed, std::nullopt});
  send_core_event(task, events::DownloadUpdated{clone_download(download)});
  remove_part_files(download, task.scratch_dir);
  task_log()->info("Download completed: {}", download.filename);
  return Unit{};
}

}  // namespace velmora
