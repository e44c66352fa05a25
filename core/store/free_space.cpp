#include "core/store/free_space.hpp"

#include <sys/statvfs.h>

#include <limits>
#include <string>

namespace velmora {

std::optional<std::uint64_t> volume_free_space(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // The C interface would silently cut the path at the first NUL.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs info {};
  if (::statvfs(text.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize;
  if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_size;
}

}  // namespace velmora
