/*
 * Pins the scratch folder to one open descriptor, checks ownership through it, and has
 * create_fresh and remove work relative to it, so renaming or replacing the path later doesn't
 * redirect them.
 */
#include "core/media/media_scratch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace velmora {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  close();
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // fd_ becomes -1 before the result is known, so even after a failed close the destructor won't
  // close a number the system may have reused.
  return ::close(std::exchange(fd_, -1)) == 0;
}

CoreResult<ScratchFolder> ScratchFolder::open(const std::filesystem::path& path) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(CoreError::io(error.message()));
  // EEXIST passes here because the open and fstat below decide whether what already stands there
  // is acceptable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(CoreError::io(std::strerror(errno)));
  }
  FileDescriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    return fail(CoreError::io(
        fmt::format("The scratch folder {} is not a private folder of this user", path.string())));
  }
  return ScratchFolder(path, std::move(dir));
}

CoreResult<FileDescriptor> ScratchFolder::create_fresh(const std::string& name) const {
  remove(name);
  // O_EXCL turns a name that remove could not clear, such as a directory, into an error.
  FileDescriptor file(::openat(dir_.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return fail(CoreError::io(std::strerror(errno)));
  return file;
}

void ScratchFolder::remove(const std::string& name) const {
  ::unlinkat(dir_.get(), name.c_str(), 0);
}

}  // namespace velmora
