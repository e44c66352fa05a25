#include "core/transfer/part_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include <fmt/format.h>

#include "core/store/download_row.hpp"

namespace velmora {
namespace {

constexpr std::string_view kMergeSuffix = ".vmrg";
// The longest name a directory entry takes on the file systems we meet.
constexpr std::size_t kMaxNameBytes = NAME_MAX;

}  // namespace

std::filesystem::path part_file_path(const std::filesystem::path& scratch_dir, const Uuid& id,
                                     std::uint32_t index) {
  return scratch_dir / fmt::format("{}_segment_{}.part", uuid_text(id), index);
}

CoreResult<std::filesystem::path> final_file_path(const Download& download) {
  const std::string& name = download.filename;
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
  if (!plain) {
    return fail(CoreError::invalid_operation(
        fmt::format("the file name \"{}\" is not a plain file name", name)));
  }
  return download.destination / name;
}

std::filesystem::path merge_temp_path(const std::filesystem::path& final_path) {
  std::string name = final_path.filename().string();
  if (name.size() + kMergeSuffix.size() > kMaxNameBytes) {
    name.resize(kMaxNameBytes - kMergeSuffix.size());
  }
  name += kMergeSuffix;
  return final_path.parent_path() / name;
}

bool has_known_end(const Segment& segment) {
  return segment.end != unknown_segment_end;
}

std::optional<std::uint64_t> segment_length(const Segment& segment) {
  if (!has_known_end(segment)) return std::nullopt;
  // A stored range that runs backwards holds nothing rather than wrapping.
  if (segment.end < segment.start) return 0;
  return segment.end - segment.start + 1;
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t usable_part_bytes(const Segment& segment, std::optional<std::uint64_t> length) {
  if (!length) return 0;
  const auto range = segment_length(segment);
  if (range && *length > *range) return 0;
  return *length;
}

std::optional<std::string> sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  std::optional<std::string> failure;
  // Some file systems cannot sync a directory at all; that is no failure.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = os_error_text(errno);
  ::close(fd);
  return failure;
}

std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

}  // namespace velmora
