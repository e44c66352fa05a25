/*
 * Stores a validator as two text lines, its kind and then its value, and takes back only that
 * exact form. Writing fills a temporary sibling first and gives it the real name only once its
 * bytes are synced and closed. Reading is bounded in size and hands the text to a strict parser.
 * System errors are returned with the path and the errno text, except in removal, which logs them
 * and carries on.
 */
#include "core/transfer/validator_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/range_note.hpp"

namespace velmora {
namespace {

constexpr std::string_view kEtagLine = "etag";
constexpr std::string_view kLastModifiedLine = "last-modified";
// The kind's line, the value's line and their line ends.
constexpr std::size_t kMaxFileBytes = kMaxValidatorBytes + 64;

// The suffix goes after the whole name, so "x.validator" becomes "x.validator.tmp" in the same
// folder. The rename then stays within one folder, and removal finds a leftover by the same rule.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return temporary;
}

// Sole owner of a descriptor: every early return closes it, and with copying deleted no second
// object can close the same number.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  // The number is given up before ::close runs, so the destructor cannot close it again after it
  // may have been reused. With nothing left to close the answer is true.
  bool close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

CoreError io_error_at(const std::filesystem::path& path, int error_number) {
  return CoreError::io(fmt::format("{}: {}", display_path(path), os_error_text(error_number)));
}

// "etag\n\"abc\"\n" splits at position 4 into the kind "etag" and the value "\"abc\"". The kind
// must match exactly.
std::optional<ResourceValidator> parse_validator(std::string_view text) {
  const auto first_end = text.find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;
  const std::string_view kind = text.substr(0, first_end);
  std::string_view value = text.substr(first_end + 1);
  // The closing line end shows that the value is complete: "etag\n\"ab" is refused as cut short.
  if (value.empty() || value.back() != '\n') return std::nullopt;
  value.remove_suffix(1);
  if (value.empty() || value.size() > kMaxValidatorBytes || !is_visible_header_text(value)) {
    return std::nullopt;
  }
  if (kind == kEtagLine)
    return ResourceValidator{ResourceValidator::Kind::etag, std::string(value)};
  if (kind == kLastModifiedLine) {
    return ResourceValidator{ResourceValidator::Kind::last_modified, std::string(value)};
  }
  return std::nullopt;
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, yet the caller reports errno, so one is supplied.
      if (written == 0) errno = EIO;
      return false;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::filesystem::path validator_file_path(const std::filesystem::path& scratch_dir,
                                          const Uuid& id) {
  return scratch_dir / fmt::format("{}.validator", uuid_text(id));
}

CoreResult<std::optional<ResourceValidator>> read_validator_file(
    const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<ResourceValidator>();
    return fail(io_error_at(path, errno));
  }
  // One byte more than the limit, so that a file too long shows as used > kMaxFileBytes instead of
  // passing as its own cut-off beginning.
  std::string text(kMaxFileBytes + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error_at(path, errno));
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  auto validator = used <= kMaxFileBytes ? parse_validator(text) : std::nullopt;
  if (!validator) {
    return fail(CoreError::io(fmt::format("{}: not a validator file", display_path(path))));
  }
  return std::optional<ResourceValidator>(std::move(*validator));
}

CoreStatus write_validator_file(const std::filesystem::path& path,
                                const ResourceValidator& validator) {
  const std::string text = fmt::format(
      "{}\n{}\n", validator.kind == ResourceValidator::Kind::etag ? kEtagLine : kLastModifiedLine,
      validator.value);
  const std::filesystem::path temporary = temporary_sibling(path);
  Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(io_error_at(temporary, errno));
  // The order matters: the bytes are synced before the rename below can publish them, and close is
  // checked because it too can report a failure.
  if (!write_whole(file.get(), text) || ::fsync(file.get()) != 0 || !file.close()) {
    // Kept before ::unlink, which may overwrite errno.
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return fail(io_error_at(temporary, error_number));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return fail(io_error_at(path, error_number));
  }
  // Part bytes written after this must never outlive the validator that
  // says which version they are.
  if (const auto failure = sync_directory(path.parent_path())) {
    return fail(CoreError::io(fmt::format("{}: {}", display_path(path.parent_path()), *failure)));
  }
  return Unit{};
}

void remove_validator_file(const std::filesystem::path& scratch_dir, const Uuid& id) {
  remove_validator_file(validator_file_path(scratch_dir, id));
  set_range_note(scratch_dir, id, false);
}

void remove_validator_file(const std::filesystem::path& path) {
  // Each name is tried on its own, so a failure on the first does not keep the sibling from being
  // removed.
  for (const auto& file : {path, temporary_sibling(path)}) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      log::logger(download_task_log_target)
          ->warn("Failed to remove temp file {}: {}", display_path(file), os_error_text(errno));
    }
  }
}

}  // namespace velmora
