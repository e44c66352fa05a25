/*
 * Takes a non-blocking exclusive flock on a file in the data directory and hands back an object
 * that owns the descriptor, so the lock lasts as long as that object.
 */
#include "core/instance_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

namespace velmora {

CoreResult<std::shared_ptr<InstanceLock>> InstanceLock::acquire(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / instance_lock_file_name;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::io(std::strerror(errno)));
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // close may change errno, so the reason flock failed is kept first.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail(CoreError::io(instance_running_message));
    return fail(CoreError::io(std::strerror(error)));
  }
  return std::make_shared<InstanceLock>(fd);
}

InstanceLock::~InstanceLock() {
  // Closing the last descriptor of the open file releases the lock.
  ::close(fd_);
}

}  // namespace velmora
