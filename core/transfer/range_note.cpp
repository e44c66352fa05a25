/*
 * Keeps one yes-or-no fact per download as the mere existence of a file, which this code neither
 * writes to nor reads from.
 */
#include "core/transfer/range_note.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {

std::filesystem::path range_note_path(const std::filesystem::path& scratch_dir, const Uuid& id) {
  return scratch_dir / fmt::format("{}.whole", uuid_text(id));
}

bool has_range_note(const std::filesystem::path& scratch_dir, const Uuid& id) {
  return ::access(range_note_path(scratch_dir, id).c_str(), F_OK) == 0;
}

void set_range_note(const std::filesystem::path& scratch_dir, const Uuid& id, bool refused) {
  const std::filesystem::path path = range_note_path(scratch_dir, id);
  if (refused) {
    // Without O_EXCL, a note that already exists is simply opened, so setting it twice succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
  } else if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
    // A note that was not there (ENOENT) counts as removed, so clearing it twice logs nothing.
    return;
  }
  log::logger(download_task_log_target)
      ->warn("Failed to {} {}: {}", refused ? "create" : "remove", display_path(path),
             os_error_text(errno));
}

}  // namespace velmora
