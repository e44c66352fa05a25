/*
 * Appends a range of segment files to one new output and returns the sum of their sizes. Each
 * segment is opened relative to the scratch folder's descriptor, measured, and copied by the
 * kernel or, where that is refused, through a buffer. The first failure ends the join, and the
 * copy reports which side failed so that only read errors name a segment.
 */
#include "core/media/media_join.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/media/media_fetch.hpp"

namespace velmora {
namespace {

CoreError io_error(int error) {
  return CoreError::io(std::strerror(error));
}

// Copies `length` bytes from `in` to the end of what was written to `out`.
// 0 on success, else the errno of the failing side and which side it was.
struct CopyFailure {
  int error = 0;
  bool reading = false;
};

CopyFailure copy_range(int in, int out, std::uint64_t length) {
  bool kernel_copy = true;
  std::vector<char> buffer;
  while (length > 0) {
    if (kernel_copy) {
      // Null offsets make the kernel use and advance both descriptors' own positions, so a short
      // copy, or a switch to read and write midway, carries on at the right byte.
      const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, length, 0);
      if (copied > 0) {
        length -= static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied == 0) return {EIO, true};  // the file shrank under us
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        // copy_file_range does not say which side failed: ask the reader.
        const int error = errno;
        return {error, error == EISDIR || error == EBADF};
      }
      kernel_copy = false;
      // The 1 MiB buffer is allocated only here, so a segment the kernel copies whole needs none.
      buffer.resize(1 << 20);
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {errno, true};
    if (got == 0) return {EIO, true};
    const char* data = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t written = ::write(out, data, left);
      if (written < 0 && errno == EINTR) continue;
      // A write that returns zero sets no errno and could repeat forever, so it is reported as
      // EIO.
      if (written <= 0) return {written < 0 ? errno : EIO, false};
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    length -= static_cast<std::uint64_t>(got);
  }
  return {};
}

}  // namespace

CoreResult<std::uint64_t> join_segment_files(const ScratchFolder& scratch, std::size_t first,
                                             std::size_t end, const char* name) {
  auto created = scratch.create_fresh(name);
  if (!created) return fail(std::move(created).error());
  FileDescriptor out = std::move(created).value();

  std::uint64_t merged = 0;
  for (std::size_t i = first; i < end; ++i) {
    // O_NOFOLLOW makes a symbolic link under a segment's name fail to open instead of being
    // followed.
    const FileDescriptor in(
        ::openat(scratch.fd(), segment_file_name(i).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
      return fail(
          CoreError::io(fmt::format("Failed to read segment {}: {}", i, std::strerror(errno))));
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    const CopyFailure failure = copy_range(in.get(), out.get(), length);
    if (failure.error != 0) {
      if (failure.reading) {
        return fail(CoreError::io(
            fmt::format("Failed to read segment {}: {}", i, std::strerror(failure.error))));
      }
      return fail(io_error(failure.error));
    }
    merged += length;
  }
  // Synced before closing, since a successful close does not promise that the data has reached the
  // disk.
  if (::fdatasync(out.get()) != 0) return fail(io_error(errno));
  if (!out.close()) return fail(io_error(errno));
  return merged;
}

}  // namespace velmora
