/*
 * Appends merge states as text lines to a small file and reads the last valid one back. The writer
 * formats three numbers per line and syncs them before it reports success. The reader puts each
 * line through a strict field parser and lets every later valid line replace the one before. The
 * first append must pass `create`, because the open without it fails when the file does not exist.
 */
#include "core/transfer/merge_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

// A journal gains one short line per release; anything this large is not one.
constexpr std::size_t kMaxJournalBytes = 64 * 1024;

// Converts the text before `end` and steps `rest` past that delimiter, so calls chain along a
// line. The whole field must convert: "3 4096 77\n" gives 3 and leaves "4096 77\n", while "3x " or
// a number too large for the type fails.
template <typename Number>
bool parse_field(std::string_view& rest, Number& out, char end) {
  const auto stop = rest.find(end);
  if (stop == std::string_view::npos || stop == 0) return false;
  const std::string_view field = rest.substr(0, stop);
  const auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), out);
  if (error != std::errc() || ptr != field.data() + field.size()) return false;
  rest.remove_prefix(stop + 1);
  return true;
}

std::optional<MergeJournalState> parse_line(std::string_view line) {
  MergeJournalState state;
  std::string_view rest = line;
  if (!parse_field(rest, state.parts, ' ') || !parse_field(rest, state.bytes, ' ') ||
      !parse_field(rest, state.inode, '\n') || !rest.empty()) {
    return std::nullopt;
  }
  return state;
}

CoreError journal_error(const std::filesystem::path& path, int error_number) {
  return CoreError::io(fmt::format("{}: {}", display_path(path), os_error_text(error_number)));
}

}  // namespace

std::filesystem::path merge_journal_path(const std::filesystem::path& scratch_dir, const Uuid& id) {
  return scratch_dir / fmt::format("{}.merge", uuid_text(id));
}

std::optional<MergeJournalState> read_merge_journal(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kMaxJournalBytes, '\0');
  std::size_t used = 0;
  // One read may return less than asked, so this goes on until end of file, a full buffer or an
  // error; what arrived before an error is still parsed.
  while (used < text.size()) {
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(used);
  std::optional<MergeJournalState> last;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto end = text.find('\n', begin);
    if (end == std::string::npos) break;  // a torn last line
    // The substring keeps its newline because parse_line needs it as the delimiter after the
    // inode. A malformed line leaves `last` as it was.
    if (auto state = parse_line(std::string_view(text).substr(begin, end - begin + 1))) {
      last = state;
    }
    begin = end + 1;
  }
  return last;
}

CoreStatus append_merge_journal(const std::filesystem::path& path, const MergeJournalState& state,
                                bool create) {
  const int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail(journal_error(path, errno));
  const std::string line = fmt::format("{} {} {}\n", state.parts, state.bytes, state.inode);
  // Appends of a few bytes go whole or not at all in practice; a torn one
  // is skipped by the reader.
  const ssize_t written = ::write(fd, line.data(), line.size());
  int error_number = 0;
  // A short write sets no errno, so EIO stands in for it.
  if (written != static_cast<ssize_t>(line.size())) {
    error_number = written < 0 ? errno : EIO;
  } else if (::fdatasync(fd) != 0) {
    error_number = errno;
  }
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) return fail(journal_error(path, error_number));
  if (create) {
    // fdatasync covers the file's contents but not its name in the directory, which only a new
    // file needs.
    if (auto failure = sync_directory(path.parent_path())) {
      return fail(CoreError::io(fmt::format("{}: {}", display_path(path.parent_path()), *failure)));
    }
  }
  return Unit{};
}

void remove_merge_journal(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

}  // namespace velmora
