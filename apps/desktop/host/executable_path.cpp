/*
 * Resolves the /proc/self/exe link a single time per process and hands out copies of the stored
 * path.
 */
#include "apps/desktop/host/executable_path.hpp"

#include <mutex>

namespace velmora {
namespace {

std::filesystem::path& saved() {
  static std::filesystem::path path;
  return path;
}

std::once_flag& saved_once() {
  static std::once_flag once;
  return once;
}

}  // namespace

void save_executable_path() {
  std::call_once(saved_once(), [] {
    // The error code overload does not throw; a failed read leaves the path empty.
    std::error_code error;
    saved() = std::filesystem::read_symlink("/proc/self/exe", error);
  });
}

std::filesystem::path saved_executable_path() {
  save_executable_path();
  return saved();
}

}  // namespace velmora
