#include "core/transfer/part_file_open.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace velmora {

int open_part_file(const std::filesystem::path& part_path, int flags) {
  // Downloads never remove a directory another one uses (ScratchDirUse),
  // but something outside the engine may: each round makes it again. A few
  // are plenty, and the bound keeps a directory that cannot be made from
  // looping.
  for (int round = 0;; ++round) {
    const int fd = ::open(part_path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0 || round == 4) return fd;
    std::error_code error;
    std::filesystem::create_directories(part_path.parent_path(), error);
    if (error) {
      errno = error.value();
      return -1;
    }
  }
}

}  // namespace velmora
