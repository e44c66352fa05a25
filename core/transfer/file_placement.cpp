/*
 * Gives a merged file its final name without overwriting, trying a hard link first and an atomic
 * move second. When the name is taken, a new one is chosen, saved in the record and tried in the
 * next round.
 */
#include "core/transfer/file_placement.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

// Attempts at a free name when files keep appearing under the chosen ones.
constexpr int kPlaceAttempts = 16;

}  // namespace

CoreStatus place_without_replacing(const std::filesystem::path& source, Download& download,
                                   const NameChoice& choice) {
  const auto log = log::logger(download_task_log_target);
  // Held across all rounds, so the callbacks below run under it and must not lock it again.
  std::lock_guard names(choice.name_lock);
  for (int attempt = 1;; ++attempt) {
    const std::filesystem::path target = download.destination / download.filename;
    int error = ::link(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    // Without hard links: an atomic move.
    if (error != 0 && error != EEXIST) error = move_no_replace(source, target);
    if (error == 0) return Unit{};
    // A 16th collision fails like any other error.
    if (error != EEXIST || !choice.free_name || attempt >= kPlaceAttempts) {
      log->error("Failed to move the merged file into place {}: {}", display_path(target),
                 os_error_text(error));
      return fail(CoreError::io(fmt::format("{}: {}", display_path(target), os_error_text(error))));
    }
    std::string name = choice.free_name(download);
    if (name == download.filename) continue;  // gone again meanwhile
    log->warn("A file appeared at {} while the download ran; saving the download as {}",
              display_path(target), name);
    // Changed before the save, which must store the new name before a file appears under it.
    download.filename = std::move(name);
    if (auto saved = choice.save(); !saved) return saved;
    if (choice.after_save) choice.after_save();
  }
}

}  // namespace velmora
