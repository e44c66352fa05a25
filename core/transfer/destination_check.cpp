#include "core/transfer/destination_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/runtime/os_error.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

CoreError unwritable(const std::filesystem::path& folder, int error_number) {
  return CoreError::io(fmt::format("Cannot write to the folder {}: {}", display_path(folder),
                                   os_error_message(error_number)));
}

// A name no file of the user's has, and no other check running at the
// same moment (another download into the same folder) takes.
std::filesystem::path probe_file_path(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  return folder / fmt::format(".velmora-write-check-{}-{}", ::getpid(), counter.fetch_add(1));
}

}  // namespace

CoreStatus prepare_destination_folder(const std::filesystem::path& folder) {
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return fail(unwritable(folder, created.value()));

  const std::filesystem::path probe = probe_file_path(folder);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(unwritable(folder, errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return Unit{};
}

}  // namespace velmora
