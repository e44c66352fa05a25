/*
 * Builds paths from a download's id and file name, and wraps the system calls that move, compare,
 * measure and sync files. Nothing is kept between calls, so an answer about the disk holds for the
 * moment it was asked and may be stale when the caller acts on it. The segment helpers work on
 * ranges whose ends are inclusive, and the usable byte count builds on them.
 */
#include "core/transfer/part_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/store/download_row.hpp"

namespace velmora {
namespace {

constexpr std::string_view kMergeSuffix = ".vmrg";

}  // namespace

std::filesystem::path part_file_path(const std::filesystem::path& scratch_dir, const Uuid& id,
                                     std::uint32_t index) {
  return scratch_dir / fmt::format("{}_segment_{}.part", uuid_text(id), index);
}

CoreResult<std::filesystem::path> final_file_path(const Download& download) {
  const std::string& name = download.filename;
  // Joining a path with an absolute name drops the destination altogether, and a NUL would cut the
  // name short once c_str() reaches a system call.
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
  if (!plain) {
    return fail(CoreError::invalid_operation(
        fmt::format("the file name \"{}\" is not a plain file name", name)));
  }
  return download.destination / name;
}

// Shares its directory with the final path, so moving one to the other is a rename rather than a
// copy.
std::filesystem::path merge_file_path(const Download& download) {
  return download.destination / fmt::format(".{}{}", uuid_text(download.id), kMergeSuffix);
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the flag or the call is unsupported; others, such as EEXIST, are
  // the real answer. The fallback's link also fails with EEXIST on a taken name.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both values must match.
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::filesystem::path existing_ancestor(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  struct stat info {};
  // With only "/a" present, "/a/b/c" climbs to "/a". A relative name with nothing on disk ends as
  // an empty path, returned as ".".
  while (::stat(at.c_str(), &info) != 0 && at.has_relative_path() && at != at.parent_path()) {
    at = at.parent_path();
  }
  return at.empty() ? std::filesystem::path(".") : at;
}

std::optional<bool> same_volume(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(existing_ancestor(a).c_str(), &first) != 0 ||
      ::stat(existing_ancestor(b).c_str(), &second) != 0) {
    return std::nullopt;
  }
  return first.st_dev == second.st_dev;
}

bool has_known_end(const Segment& segment) {
  return segment.end != unknown_segment_end;
}

std::optional<std::uint64_t> segment_length(const Segment& segment) {
  if (!has_known_end(segment)) return std::nullopt;
  // A stored range that runs backwards holds nothing rather than wrapping.
  if (segment.end < segment.start) return 0;
  // Both ends count: 100 to 199 is 100 bytes.
  return segment.end - segment.start + 1;
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t usable_part_bytes(const Segment& segment, std::optional<std::uint64_t> length) {
  if (!length) return 0;
  const auto range = segment_length(segment);
  // For a range of 100 bytes, a part of 60 counts as 60 and one of 101 as 0. An open end has no
  // range to exceed, so the full length counts.
  if (range && *length > *range) return 0;
  return *length;
}

std::optional<std::string> sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  std::optional<std::string> failure;
  // Some file systems cannot sync a directory at all; that is no failure.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = os_error_text(errno);
  ::close(fd);
  return failure;
}

std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

}  // namespace velmora
