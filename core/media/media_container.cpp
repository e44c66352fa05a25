#include "core/media/media_container.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "core/media/media_scratch.hpp"

namespace velmora {
namespace {

constexpr char kTransportSync = 0x47;
constexpr std::string_view kEbmlMagic = "\x1A\x45\xDF\xA3";

// Top-level boxes a fragmented or plain MP4 may open with.
constexpr std::array<std::string_view, 9> kIsoBoxes = {"ftyp", "styp", "moov", "moof", "sidx",
                                                       "free", "skip", "mdat", "emsg"};

bool opens_with_iso_box(std::string_view head) {
  if (head.size() < 8) return false;
  const std::string_view type = head.substr(4, 4);
  for (std::string_view box : kIsoBoxes) {
    if (type == box) return true;
  }
  return false;
}

}  // namespace

std::string file_head_at(int folder_fd, const char* name) {
  const FileDescriptor file(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return {};
  std::string head(kContainerHeadBytes, '\0');
  const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

std::optional<std::string_view> container_extension(std::string_view head) {
  if (opens_with_iso_box(head)) return ".mp4";
  if (head.starts_with(kEbmlMagic)) return ".webm";
  if (!head.empty() && head.front() == kTransportSync) return ".ts";
  return std::nullopt;
}

std::string with_container_extension(std::string_view name, std::string_view extension) {
  for (std::string_view ending : {".ts", ".mp4", ".webm"}) {
    if (name.size() > ending.size() && name.ends_with(ending)) {
      name.remove_suffix(ending.size());
      break;
    }
  }
  return std::string(name) + std::string(extension);
}

}  // namespace velmora
