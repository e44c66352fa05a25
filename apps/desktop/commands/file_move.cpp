#include "apps/desktop/commands/file_move.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/runtime/os_error.hpp"

namespace velmora::commands {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting a failed close (a late write error).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Errors that mean "this way of renaming is not available here".
bool rename_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The copy into a new file; 0 or the errno of the first failure.
int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return errno;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return errno;
  Descriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (target.get() < 0) return errno;
  std::array<char, 1 << 16> buffer{};
  int failure = 0;
  while (failure == 0) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && failure == 0;) {
      const ssize_t put = ::write(target.get(), buffer.data() + done, got - done);
      if (put < 0 && errno != EINTR) failure = errno;
      if (put > 0) done += put;
    }
  }
  if (failure == 0 && ::fchmod(target.get(), info.st_mode & 07777) != 0) failure = errno;
  if (target.close() != 0 && failure == 0) failure = errno;
  if (failure != 0) ::unlink(to.c_str());
  return failure;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

Status<std::string> move_file_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
  if (same_file(from, to)) return Unit{};
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Unit{};
  }
  if (rename_unsupported(errno) && ::link(from.c_str(), to.c_str()) == 0) {
    // A file system without the no-replace rename: a hard link fails on an
    // occupied name just the same.
    if (::unlink(from.c_str()) == 0) return Unit{};
    const int unlinked = errno;
    ::unlink(to.c_str());
    return fail(os_error_message(unlinked));
  }
  // Any other failure (another file system, above all) copies; the copy's
  // exclusive create refuses an occupied name with its own error.
  if (const int copied = copy_into_new_file(from, to); copied != 0) {
    return fail(os_error_message(copied));
  }
  if (::unlink(from.c_str()) != 0) return fail(os_error_message(errno));
  return Unit{};
}

}  // namespace velmora::commands
