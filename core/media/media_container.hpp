#pragma once

// What a kept stream is, read from its first bytes: the joined segments of
// a stream that was not remuxed are saved as they came, and their name
// must say what they hold. A DASH stream's segments are fragmented MP4, an
// HLS stream's MPEG-TS, whatever the name the download started with.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Enough of a file's head to tell its container.
inline constexpr std::size_t kContainerHeadBytes = 16;

// The first kContainerHeadBytes of `name` in the folder open as
// `folder_fd` (a link is not followed); empty when unreadable.
std::string file_head_at(int folder_fd, const char* name);

// ".ts" (a transport stream's sync byte), ".mp4" (an ISO media box: ftyp,
// styp, moov, moof, sidx, ...) or ".webm" (an EBML header); nullopt for
// anything else.
std::optional<std::string_view> container_extension(std::string_view head);

// `name` with its ".ts", ".mp4" or ".webm" ending (the endings a stream's
// name has) replaced by `extension`; a name with none gets it appended.
std::string with_container_extension(std::string_view name, std::string_view extension);

}  // namespace velmora
