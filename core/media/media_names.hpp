#pragma once

// The file name a streaming download is saved under: the caller's name when
// it is usable, else one made from the page title and the rendition's
// label, else one from the stream's address; always ending in ".ts" or
// ".mp4". Pure text functions; making the name free in the folder is the
// unique-name rule's job.
//
// Every name these functions answer (media_output_filename,
// with_media_extension, media_file_name) is one plain path component: not
// empty, not "." or "..", without "/", "\", NUL or other control
// characters, without the characters that disguise a name (bidirectional
// controls, line separators), and at most kMaxFilenameBytes long.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A caller's name that names the playlist or manifest rather than the video
// ("Index.M3U8", "Live.MPD") or is a placeholder ("video.ts", "master",
// ".ts"). Tested before any request; a bad name counts as not given.
bool is_bad_media_filename(std::string_view name);

// The test for a name the user saw and could change (the new-download
// dialog's): it is theirs however plain it reads ("video.mp4"); only one
// that names the playlist or manifest, or is nothing but an extension,
// counts as not given.
bool is_unusable_shown_media_filename(std::string_view name);

// One component a file can be created under, as described above.
bool is_plain_file_name(std::string_view name);

// A restart replaces the stored name only when it is not one plain
// component: any other stored name is the one the row has shown since the
// start, whoever chose it.
bool should_replace_stored_media_filename(std::string_view name);

// " [720p]"; empty for an empty label and for "default" or "unknown" in any
// case.
std::string variant_label_suffix(std::string_view label);

// The caller's name (already past is_bad_media_filename) through the name
// sanitiser; else "{title}{suffix}.ts" from a title of 1 to 200 bytes once
// its nine forbidden characters are "_" and its ends trimmed; else the last
// meaningful segment of the address's path ("x.ts" for /x/hls/master.m3u8);
// else "video.ts".
std::string media_output_filename(const std::optional<std::string>& filename,
                                  const std::optional<std::string>& page_title,
                                  std::string_view suffix, std::string_view master_url);

// Names ending in ".ts" or ".mp4" (exact case) stay; others lose a trailing
// ".m3u8" and get ".ts".
std::string with_media_extension(std::string_view name);

// The whole naming step: with_media_extension(media_output_filename(...))
// with the suffix of the chosen rendition's label. The caller's name counts
// when it passes is_bad_media_filename, or, for a name the user was shown,
// is_unusable_shown_media_filename.
std::string media_file_name(const std::optional<std::string>& filename,
                            const std::optional<std::string>& page_title,
                            std::string_view variant_label, std::string_view master_url,
                            bool shown_to_user = false);

}  // namespace velmora
