#include "core/transfer/destination_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/runtime/os_error.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

std::string cannot_write(const std::filesystem::path& folder, std::string_view cause) {
  return fmt::format("Cannot write to the folder {}: {}", display_path(folder), cause);
}

CoreError unwritable(const std::filesystem::path& folder, int error_number) {
  return CoreError::io(cannot_write(folder, os_error_message(error_number)));
}

// A name no file of the user's has, and no other check running at the
// same moment (another download into the same folder) takes.
std::filesystem::path probe_file_path(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  return folder / fmt::format(".velmora-write-check-{}-{}", ::getpid(), counter.fetch_add(1));
}

// Files are made in `place` (an existing folder) or below it.
std::optional<std::string> write_fault(const std::filesystem::path& folder,
                                       const std::filesystem::path& place) {
  if (::access(place.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  const int error_number = errno;
  if (error_number == EACCES || error_number == EPERM) {
    return cannot_write(folder, fmt::format("no permission to write in {}", display_path(place)));
  }
  return cannot_write(folder, os_error_message(error_number));
}

}  // namespace

std::optional<std::string> folder_fault(const std::filesystem::path& folder) {
  // Walked from the root down, so the part named is the first that fails:
  // creating the folder would fail there, with a text ("File exists" for a
  // dangling link) that names no cause.
  std::filesystem::path walked = folder.root_path();
  for (const std::filesystem::path& part : folder.relative_path()) {
    if (part.empty()) continue;
    const std::filesystem::path parent = walked;
    walked /= part;
    struct stat info {};
    if (::lstat(walked.c_str(), &info) != 0) {
      const int error_number = errno;
      if (error_number == ENOENT) return write_fault(folder, parent);
      return cannot_write(folder, os_error_message(error_number));
    }
    if (S_ISLNK(info.st_mode) && ::stat(walked.c_str(), &info) != 0) {
      const int error_number = errno;
      if (error_number == ENOENT) {
        return cannot_write(folder, fmt::format("{} is a link to a place that does not exist",
                                                display_path(walked)));
      }
      return cannot_write(folder, os_error_message(error_number));
    }
    if (!S_ISDIR(info.st_mode)) {
      return cannot_write(folder, fmt::format("{} is a file, not a folder", display_path(walked)));
    }
  }
  return write_fault(folder, folder);
}

CoreStatus check_given_folder(const std::filesystem::path& folder) {
  if (auto fault = folder_fault(folder)) return fail(CoreError::invalid_operation(*fault));
  return Unit{};
}

std::optional<std::filesystem::path> first_missing_folder(const std::filesystem::path& folder) {
  std::filesystem::path walked = folder.root_path();
  for (const std::filesystem::path& part : folder.relative_path()) {
    if (part.empty()) continue;
    walked /= part;
    std::error_code error;
    if (!std::filesystem::exists(walked, error) && !error) return walked;
  }
  return std::nullopt;
}

void remove_made_folders(const std::filesystem::path& folder,
                         const std::filesystem::path& outermost) {
  std::filesystem::path at = folder;
  // A trailing separator names the same folder as without it.
  if (!at.has_filename()) at = at.parent_path();
  while (true) {
    if (::rmdir(at.c_str()) != 0) return;
    if (at == outermost || !at.has_relative_path()) return;
    at = at.parent_path();
  }
}

CoreStatus prepare_destination_folder(const std::filesystem::path& folder) {
  if (auto fault = folder_fault(folder)) return fail(CoreError::io(std::move(*fault)));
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
