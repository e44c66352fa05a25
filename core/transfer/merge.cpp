#include "core/transfer/merge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/disk_room.hpp"
#include "core/transfer/file_placement.hpp"
#include "core/transfer/merge_journal.hpp"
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
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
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

struct FileId {
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_nlink)};
}

std::optional<std::uint64_t> inode_of(const std::filesystem::path& path) {
  if (const auto id = file_id(path)) return id->inode;
  return std::nullopt;
}

// How far a merge of this download got before the task last ended.
enum class BegunMerge {
  none,       // nothing moved: the parts are all there is
  appending,  // the journal's merged file still takes parts
  placed,     // the merged file has its final name; only the completion is left
};

BegunMerge begun_merge(const Download& download, const std::filesystem::path& scratch_dir,
                       const std::optional<MergeJournalState>& journal) {
  const auto merged = inode_of(merge_file_path(download));
  auto final_path = final_file_path(download);
  const auto final_inode = final_path ? inode_of(final_path.value()) : std::nullopt;
  const auto first_part =
      download.segments.empty()
          ? std::nullopt
          : inode_of(part_file_path(scratch_dir, download.id, download.segments[0].index));
  // The merged file keeps its own name beside the final one until the
  // completion is stored (so may part 0, which it started as); without hard
  // links the journal names its inode.
  const std::uint64_t at_final = final_inode.value_or(0);
  if (at_final != 0 && (merged.value_or(0) == at_final || first_part.value_or(0) == at_final ||
                        (journal && journal->inode == at_final))) {
    return BegunMerge::placed;
  }
  if (journal && merged == journal->inode) return BegunMerge::appending;
  return BegunMerge::none;
}

// Whether the parts a begun merge still has to append are all there, each
// holding its range.
bool parts_left_whole(const Download& download, const std::filesystem::path& scratch_dir,
                      const MergeJournalState& journal) {
  std::size_t first = journal.parts;
  const auto part = [&](std::size_t i) {
    return part_file_path(scratch_dir, download.id, download.segments[i].index);
  };
  if (first == 0 && !download.segments.empty() && !file_length(part(0))) first = 1;
  for (std::size_t i = first; i < download.segments.size(); ++i) {
    const auto range = segment_length(download.segments[i]);
    if (!range || file_length(part(i)) != range) return false;
  }
  return true;
}

class Merge {
 public:
  explicit Merge(DownloadTask& task)
      : task_(task),
        download_(task.download),
        scratch_dir_(task.scratch_dir),
        merged_path_(merge_file_path(task.download)),
        journal_path_(merge_journal_path(task.scratch_dir, task.download.id)) {}

  CoreResult<std::vector<std::uint64_t>> run();

 private:
  CoreStatus fresh();
  CoreStatus resume(const MergeJournalState& state);
  CoreStatus measure_parts();
  void lengths_from_ranges();
  CoreStatus check_parts_from(std::uint32_t first);
  CoreResult<std::uint32_t> start_merged_file();
  CoreStatus create_merged_file(bool journaled);
  CoreStatus append_from(std::uint32_t first);
  CoreStatus copy_into(std::size_t i);
  CoreStatus release_appended(std::uint32_t parts_done);
  CoreStatus finish(bool sync);
  CoreStatus place();
  void release_part(std::uint32_t i);
  // Whether parts leave before the file is in place (and a journal must
  // then say where they went).
  bool releases_early() const {
    std::uint64_t after_first = 0;
    for (std::size_t i = 1; i < lengths_.size(); ++i) after_first += lengths_[i];
    return after_first > task_.merge_release_bytes;
  }
  void step(std::string_view name) const {
    if (task_.after_merge_step) task_.after_merge_step(name);
  }
  std::filesystem::path part(std::size_t i) const {
    return part_file_path(scratch_dir_, download_.id, download_.segments[i].index);
  }
  CoreError failed_io(std::string text) const { return CoreError::io(std::move(text)); }
  CoreError failed_write(const std::string& text) const {
    task_log()->error("Failed to write to final file {}: {}", display_path(merged_path_), text);
    return failed_io(text);
  }

  DownloadTask& task_;
  Download& download_;
  const std::filesystem::path& scratch_dir_;
  std::filesystem::path merged_path_;
  std::filesystem::path journal_path_;
  FileHandle out_;
  bool journaled_ = false;
  std::uint64_t inode_ = 0;
  std::vector<std::uint64_t> lengths_;
  std::vector<std::uint64_t> offsets_;  // where each part starts in the final file
  std::uint64_t total_ = 0;
  // Appended parts still in the scratch directory, and their bytes.
  std::vector<std::uint32_t> unreleased_;
  std::uint64_t unreleased_bytes_ = 0;
};

void Merge::release_part(std::uint32_t i) {
  const auto path = part(i);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    task_log()->warn("Failed to remove temp file {}: {}", display_path(path), os_error_text(errno));
  }
}

CoreStatus Merge::measure_parts() {
  for (std::size_t i = 0; i < download_.segments.size(); ++i) {
    const Segment& segment = download_.segments[i];
    const auto path = part(i);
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

// A begun merge has released parts: their lengths come from their ranges
// (a plan of several parts always has known ends); an open-ended single
// part is measured where its bytes are.
void Merge::lengths_from_ranges() {
  const auto final_path = final_file_path(download_);
  for (std::size_t i = 0; i < download_.segments.size(); ++i) {
    auto length = segment_length(download_.segments[i]);
    if (!length) length = file_length(part(i));
    if (!length && final_path) length = file_length(final_path.value());
    lengths_.push_back(length.value_or(0));
    offsets_.push_back(total_);
    total_ = saturating_add(total_, lengths_.back());
  }
}

CoreStatus Merge::check_parts_from(std::uint32_t first) {
  for (std::size_t i = first; i < lengths_.size(); ++i) {
    const auto path = part(i);
    if (file_length(path) == lengths_[i]) continue;
    task_log()->error("Segment temp file missing: {} - download corrupted", display_path(path));
    return fail(CoreError::unknown(
        fmt::format("Segment {} temp file missing - download may be corrupted. Delete and restart.",
                    download_.segments[i].index)));
  }
  return Unit{};
}

CoreStatus Merge::copy_into(std::size_t i) {
  const Segment& segment = download_.segments[i];
  const auto path = part(i);
  const std::string path_text = display_path(path);
  task_log()->info("Copying segment {} from {}", segment.index, path_text);
  FileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to open temp file {}: {}", path_text, text);
    return fail(failed_io(text));
  }
  std::uint64_t copied = 0;
  if (auto failure = copy_part(in.get(), out_.get(), offsets_[i], lengths_[i], copied)) {
    if (failure->side == CopySide::read) {
      task_log()->error("Failed to read from temp file {}: {}", path_text, failure->text);
      return fail(failed_io(failure->text));
    }
    return fail(failed_write(failure->text));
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
  return Unit{};
}

// The appended parts' bytes are made durable in the merged file and the
// journal says so; only then may the parts go.
CoreStatus Merge::release_appended(std::uint32_t parts_done) {
  if (::fdatasync(out_.get()) != 0) return fail(failed_write(os_error_text(errno)));
  if (auto noted =
          append_merge_journal(journal_path_, {parts_done, offsets_[parts_done], inode_}, false);
      !noted) {
    return noted;
  }
  for (const std::uint32_t i : unreleased_) release_part(i);
  unreleased_.clear();
  unreleased_bytes_ = 0;
  step("released");
  return Unit{};
}

CoreStatus Merge::append_from(std::uint32_t first) {
  const auto count = static_cast<std::uint32_t>(lengths_.size());
  for (std::uint32_t i = first; i < count; ++i) {
    if (auto copied = copy_into(i); !copied) return copied;
    step("appended");
    if (!journaled_) continue;
    unreleased_.push_back(i);
    unreleased_bytes_ += lengths_[i];
    // The last parts stay until the file is in place: its final sync
    // covers them, and the completion removes them.
    if (unreleased_bytes_ >= task_.merge_release_bytes && i + 1 < count) {
      if (auto released = release_appended(i + 1); !released) return released;
    }
  }
  return Unit{};
}

CoreStatus Merge::create_merged_file(bool journaled) {
  out_.reset(
      ::open(merged_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  struct stat info {};
  if (!out_.valid() || ::fstat(out_.get(), &info) != 0) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to create final file {}: {}", display_path(merged_path_), text);
    return fail(failed_io(text));
  }
  inode_ = static_cast<std::uint64_t>(info.st_ino);
  journaled_ = journaled;
  if (!journaled) return Unit{};
  return append_merge_journal(journal_path_, {0, 0, inode_}, true);
}

// The first part becomes the merged file. When no part leaves before the
// file is in place, it gets a second name (its own stays, and a crash
// undoes the merge by cutting it back to its range); otherwise it moves,
// named first by the journal so a crash right after the move still finds
// it. Across volumes it is copied like the others. Returns the first part
// still to append.
CoreResult<std::uint32_t> Merge::start_merged_file() {
  const bool journaled = releases_early();
  const auto first = part(0);
  const auto inode = inode_of(first);
  if (inode && same_volume(scratch_dir_, download_.destination).value_or(false)) {
    int error = 0;
    if (journaled) {
      if (auto noted = append_merge_journal(journal_path_, {0, 0, *inode}, true); !noted) {
        return fail(std::move(noted).error());
      }
      step("journal");
      error = move_no_replace(first, merged_path_);
    } else if (::link(first.c_str(), merged_path_.c_str()) != 0) {
      error = errno;
    }
    if (error == 0) {
      inode_ = *inode;
      journaled_ = journaled;
      out_.reset(::open(merged_path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
      if (!out_.valid()) return fail(failed_write(os_error_text(errno)));
      task_log()->info("Segment {} is the start of {}", download_.segments[0].index,
                       display_path(merged_path_));
      step("moved");
      return std::uint32_t{1};
    }
    task_log()->info("Cannot give {} a second name ({}), copying it", display_path(first),
                     os_error_text(error));
  }
  if (auto created = create_merged_file(journaled); !created)
    return fail(std::move(created).error());
  step("journal");
  return std::uint32_t{0};
}

// Gives the merged file its final name without replacing anything (see
// place_without_replacing). The merged file keeps its own name as well
// until the completion is stored: that is how a later start knows the file
// at the final name is this download's.
CoreStatus Merge::place() {
  const std::string wanted = download_.filename;
  const NameChoice choice{.name_lock = *task_.name_lock,
                          .free_name = task_.free_name,
                          .save = [this] { return save_task_record(task_); },
                          .after_save = [this] { step("named"); }};
  if (auto placed = place_without_replacing(merged_path_, download_, choice); !placed) {
    return placed;
  }
  step("placed");
  if (download_.filename != wanted) {
    send_core_event(task_, events::DownloadUpdated{clone_download(download_)});
  }
  if (auto failure = sync_directory(download_.destination)) return fail(failed_io(*failure));
  return Unit{};
}

CoreStatus Merge::finish(bool sync) {
  // A single part was synced by its worker when its body ended.
  if (sync && ::fsync(out_.get()) != 0) return fail(failed_write(os_error_text(errno)));
  if (out_.close() != 0) return fail(failed_write(os_error_text(errno)));
  if (sync) step("synced");
  return place();
}

CoreStatus Merge::fresh() {
  if (auto checked = measure_parts(); !checked) return checked;
  if (auto room = check_room_for_merge(download_, scratch_dir_, lengths_, task_.free_space);
      !room) {
    return room;
  }
  std::error_code error;
  std::filesystem::create_directories(download_.destination, error);
  if (error) {
    task_log()->error("Failed to create destination directory {}: {}",
                      display_path(download_.destination), error.message());
    return fail(failed_io(error.message()));
  }
  task_log()->info("Creating final file: {}", display_path(merged_path_));
  // A leftover of a merge that never got going may be a second name of a
  // part: writing through it would change the part, so it goes first.
  if (::unlink(merged_path_.c_str()) != 0 && errno != ENOENT) {
    const std::string text = os_error_text(errno);
    task_log()->error("Failed to create final file {}: {}", display_path(merged_path_), text);
    return fail(failed_io(text));
  }
  auto first = start_merged_file();
  if (!first) {
    // Nothing has left its place unless the journal says so.
    if (!read_merge_journal(journal_path_)) ::unlink(merged_path_.c_str());
    return fail(std::move(first).error());
  }
  const bool single_linked = first.value() == 1 && lengths_.size() == 1;
  CoreStatus done = append_from(first.value());
  if (done) done = finish(!single_linked);
  // Without a journal nothing has left its place: undo at once what can be
  // undone rather than at the next start.
  if (!done && !journaled_) (void)prepare_merge_resume(download_, scratch_dir_);
  return done;
}

CoreStatus Merge::resume(const MergeJournalState& state) {
  lengths_from_ranges();
  std::uint32_t first = state.parts;
  // The first part moved, but no release was journaled after it.
  if (first == 0 && !file_length(part(0))) first = 1;
  if (first > lengths_.size()) first = static_cast<std::uint32_t>(lengths_.size());
  task_log()->info("Resuming the merge into {} at segment {} of {}", display_path(merged_path_),
                   first, lengths_.size());
  if (auto checked = check_parts_from(first); !checked) return checked;
  inode_ = state.inode;
  journaled_ = true;
  out_.reset(::open(merged_path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!out_.valid()) return fail(failed_write(os_error_text(errno)));
  // Bytes past the parts known to be in may be half a part: cut them.
  const std::uint64_t keep = first < offsets_.size() ? offsets_[first] : total_;
  if (::ftruncate(out_.get(), static_cast<off_t>(keep)) != 0) {
    return fail(failed_write(os_error_text(errno)));
  }
  for (std::uint32_t i = 0; i < first; ++i) release_part(i);
  if (auto appended = append_from(first); !appended) return appended;
  return finish(true);
}

CoreResult<std::vector<std::uint64_t>> Merge::run() {
  auto final_path = final_file_path(download_);
  if (!final_path) return fail(std::move(final_path).error());
  task_log()->info("Merging {} segments into {}", download_.segments.size(),
                   display_path(final_path.value()));
  const auto journal = read_merge_journal(journal_path_);
  CoreStatus merged = Unit{};
  switch (begun_merge(download_, scratch_dir_, journal)) {
    case BegunMerge::placed:
      task_log()->info("The merged file is already in place: {}", display_path(final_path.value()));
      lengths_from_ranges();
      break;
    case BegunMerge::appending:
      merged = resume(*journal);
      break;
    case BegunMerge::none:
      merged = fresh();
      break;
  }
  if (!merged) return fail(std::move(merged).error());
  task_log()->info("Merge complete: {}", display_path(download_.destination / download_.filename));
  return std::move(lengths_);
}

}  // namespace

bool prepare_merge_resume(const Download& download, const std::filesystem::path& scratch_dir) {
  const auto journal_path = merge_journal_path(scratch_dir, download.id);
  const auto journal = read_merge_journal(journal_path);
  const BegunMerge begun = begun_merge(download, scratch_dir, journal);
  if (begun == BegunMerge::placed) return true;
  if (begun == BegunMerge::appending) {
    if (parts_left_whole(download, scratch_dir, *journal)) return true;
    // A part still to append is gone or changed (not by us): the merged
    // file cannot be finished, and the parts it took are fetched again.
    task_log()->warn("A part of the merge under way is missing; fetching the released parts again");
  }
  // Undo what the merge did, so the parts look as the segments left them
  // (or are missing, and fetched again).
  const auto merged = merge_file_path(download);
  if (const auto merged_id = file_id(merged); merged_id && !download.segments.empty()) {
    const auto first = part_file_path(scratch_dir, download.id, download.segments[0].index);
    const auto range = segment_length(download.segments[0]);
    if (inode_of(first) == merged_id->inode && range) {
      task_log()->info("Cutting {} back to its range: a merge was under way", display_path(first));
      if (::truncate(first.c_str(), static_cast<off_t>(*range)) != 0) {
        task_log()->warn("Failed to cut {} back: {}", display_path(first), os_error_text(errno));
      }
    }
  }
  ::unlink(merged.c_str());
  if (std::filesystem::exists(journal_path)) remove_merge_journal(journal_path);
  return false;
}

CoreResult<std::vector<std::uint64_t>> merge_segments(DownloadTask& task) {
  Merge merge(task);
  return merge.run();
}

void remove_part_files(const DownloadTask& task) {
  const Download& download = task.download;
  const std::filesystem::path& scratch_dir = task.scratch_dir;
  for (const Segment& segment : download.segments) {
    const auto path = part_file_path(scratch_dir, download.id, segment.index);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      task_log()->warn("Failed to remove temp file {}: {}", display_path(path),
                       os_error_text(errno));
    }
  }
  remove_validator_file(scratch_dir, download.id);
  remove_merge_journal(merge_journal_path(scratch_dir, download.id));
  // The merged file's own name, kept beside the final one until now.
  ::unlink(merge_file_path(download).c_str());
  if (task.scratch_use) {
    task.scratch_use->remove_if_idle();
  } else {
    remove_scratch_dir_if_idle(scratch_dir);
  }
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

  // One durable write for the record, its segments and its Completed.
  if (auto saved = save_task_record(task, /*completed=*/true); !saved) return saved;
  // The announced record carries the completion time as stored.
  if (auto stored = task.db_pool->get_download(download.id);
      stored && stored.value() && stored.value()->completed_at) {
    download.completed_at = stored.value()->completed_at;
  }
  send_core_event(
      task, events::DownloadStatusChanged{download.id, DownloadStatus::Completed, std::nullopt});
  send_core_event(task, events::DownloadUpdated{clone_download(download)});
  // The file is stored as complete while it keeps its hidden merge name: a
  // crash here leaves that name for the next start-up to clear.
  if (task.after_merge_step) task.after_merge_step("completed");
  remove_part_files(task);
  task_log()->info("Download completed: {}", download.filename);
  return Unit{};
}

}  // namespace velmora
