/*
 * Creates a directory or a file with an owner-only mode, or tightens one that already exists. Each
 * entry point checks what kind of entry it found and passes the stat result to narrow_mode, which
 * only clears bits. The directory has to be ensured first, as opening the file creates no parents.
 */
#include "core/store/private_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/runtime/log.hpp"

namespace velmora {

namespace {

constexpr const char* log_target = "velmora_core::engine::persistence";

CoreError io_error(int error_number) {
  return CoreError::io(std::system_category().message(error_number));
}

// Removes every permission bit outside `allowed` from an existing entry.
Status<CoreError> narrow_mode(const std::filesystem::path& path, const struct stat& info,
                              std::filesystem::perms allowed) {
  const auto allowed_bits = static_cast<mode_t>(allowed);
  // The mask drops the file type but keeps setuid, setgid and sticky, so those are cleared too:
  // 02755 against 0700 becomes 0700, while 0500 has nothing outside 0700 and is left alone.
  const mode_t current = info.st_mode & 07777;
  if ((current & ~allowed_bits) == 0) return Unit{};
  const mode_t narrowed = current & allowed_bits;
  if (::chmod(path.c_str(), narrowed) != 0) return fail(io_error(errno));
  log::logger(log_target)
      ->info("Narrowed the permissions of {} from {:04o} to {:04o}", path.string(),
             static_cast<unsigned>(current), static_cast<unsigned>(narrowed));
  return Unit{};
}

}  // namespace

Status<CoreError> ensure_private_dir(const std::filesystem::path& given) {
  // "a/data/" names the same directory as "a/data".
  const std::filesystem::path dir =
      given.has_filename() || !given.has_relative_path() ? given : given.parent_path();
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT) return fail(io_error(errno));
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      std::error_code error;
      std::filesystem::create_directories(dir.parent_path(), error);
      if (error) return fail(CoreError::io(error.message()));
    }
    // EEXIST means the entry appeared after the stat above; the second stat then reads its type
    // and mode for the checks below.
    if (::mkdir(dir.c_str(), static_cast<mode_t>(private_dir_mode)) != 0 && errno != EEXIST) {
      return fail(io_error(errno));
    }
    if (::stat(dir.c_str(), &info) != 0) return fail(io_error(errno));
  }
  if (!S_ISDIR(info.st_mode)) return fail(io_error(ENOTDIR));
  return narrow_mode(dir, info, private_dir_mode);
}

Status<CoreError> ensure_private_file(const std::filesystem::path& file) {
  // O_EXCL lets this succeed only for a new file; an existing entry, even a symbolic link, gives
  // EEXIST and goes on to the checks below.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(private_file_mode));
  if (fd >= 0) {
    ::close(fd);
    return Unit{};
  }
  if (errno != EEXIST) return fail(io_error(errno));
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fail(io_error(errno));
  if (S_ISDIR(info.st_mode)) return fail(io_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(CoreError::io("not a regular file"));
  return narrow_mode(file, info, private_file_mode);
}

}  // namespace velmora
