/*
 * Chooses the output file name of a stream and makes it fit to be one path component. A supplied
 * name is dropped first if it says nothing useful; then the supplied name, the page title and the
 * stream's address are tried in that order, with "video.ts" as the last resort. Whichever source
 * wins, its text goes through the same cleaning and length cap, and a final step sees to the media
 * extension.
 */
#include "core/media/media_names.hpp"

#include <array>

#include "core/media/unicode_text.hpp"
#include "core/transfer/filename.hpp"
#include "types/name_characters.hpp"
#include "types/unicode_lowercase.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

// Compared with the whole lower-case stem: "Index.ts" gives "index" and matches, while "index2.ts"
// does not.
constexpr std::array<std::string_view, 4> kPlaceholderStems = {"index", "video", "master",
                                                               "playlist"};

// Measured in bytes after trimming, before the variant suffix and ".ts" are added. A longer title
// is passed over, not cut.
constexpr std::size_t kMaxTitleBytes = 200;

bool is_placeholder(std::string_view stem) {
  for (std::string_view placeholder : kPlaceholderStems) {
    if (stem == placeholder) return true;
  }
  return false;
}

// The suffix must not be empty: every text ends with an empty one, so the loop would never finish.
// With ".ts", "clip.ts.ts" becomes "clip".
std::string_view trim_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

bool names_playlist(std::string_view lower) {
  return lower.ends_with(".m3u8") || lower.ends_with(".mpd");
}

// The lower-case name without its media extensions.
std::string_view media_stem(std::string_view lower) {
  // One pass in this order: "index.mp4.ts" loses ".ts", then ".mp4", and leaves "index".
  for (std::string_view extension : {".ts", ".mp4", ".m3u8", ".mpd"}) {
    lower = trim_suffix_repeatedly(lower, extension);
  }
  return lower;
}

// Covers only the visible characters; control characters in a title are left for plain_component
// to replace.
bool is_title_forbidden(char c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Bytes that do not decode are not counted as breaking, so plain_component copies them unchanged
// and is_plain_file_name accepts them.
bool breaks_component(const Utf8Char& c) {
  if (!c.valid) return false;
  return c.code <= 0x1F || (c.code >= 0x7F && c.code <= 0x9F) || is_name_disguising(c.code) ||
         c.code == U'/' || c.code == U'\\';
}

// The longest prefix of at most `max_bytes` that ends on a character boundary.
std::string_view first_bytes(std::string_view text, std::size_t max_bytes) {
  // Trails `pos` by one character, so a character that would cross the limit is left out whole:
  // "aé" cut to 2 bytes gives "a", as "é" would end at byte 3.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    pos += utf8_char_at(text, pos).length;
    if (pos > max_bytes) break;
    end = pos;
  }
  return text.substr(0, end);
}

// Separators, control characters and the characters that disguise a name
// become "_", and a name over the cap
// loses the end of its stem, never its extension.
std::string plain_component(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const Utf8Char c = utf8_char_at(name, pos);
    if (breaks_component(c)) {
      out += '_';
    } else {
      out += name.substr(pos, c.length);
    }
    pos += c.length;
  }
  // Checked after the replacements, because they change the byte count: a three-byte character may
  // have become a single "_".
  if (out.size() > kMaxFilenameBytes) {
    const NameParts parts = split_extension(out);
    if (parts.extension) {
      // The 1 is for the dot put back between stem and extension; with "ts" the stem may take the
      // cap less 3 bytes.
      const std::size_t room = kMaxFilenameBytes - parts.extension->size() - 1;
      out = std::string(first_bytes(parts.stem, room)) + "." + std::string(*parts.extension);
    } else {
      out = std::string(first_bytes(out, kMaxFilenameBytes));
    }
  }
  // Neither an empty name nor the two directory entries can name a file.
  if (out.empty() || out == "." || out == "..") return "video.ts";
  return out;
}

std::optional<std::string> name_from_title(const std::string& title, std::string_view suffix) {
  std::string replaced = title;
  for (char& c : replaced) {
    if (is_title_forbidden(c)) c = '_';
  }
  const std::string_view trimmed = trim_unicode_white_space(replaced);
  if (trimmed.empty() || trimmed.size() > kMaxTitleBytes) return std::nullopt;
  return plain_component(std::string(trimmed) + std::string(suffix) + ".ts");
}

std::string name_from_address(std::string_view master_url) {
  const std::optional<Url> url = Url::parse(master_url);
  if (!url || url->has_opaque_path()) return "video.ts";
  const std::vector<std::string>& segments = url->path_segments();
  // Walks from the end of the path to the first telling segment: for "/show/ep1/hls/master.m3u8"
  // it skips the playlist and "hls" and answers "ep1.ts". Empty segments, as a trailing slash
  // leaves, are skipped too.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    const std::string& segment = *it;
    const std::string lower = unicode_lowercase(segment);
    if (segment.empty() || lower == "hls" || lower == "dash" || lower.ends_with(".m3u8") ||
        lower.ends_with(".mpd")) {
      continue;
    }
    if (segment.ends_with(".mp4") || segment.ends_with(".ts")) return plain_component(segment);
    return plain_component(segment + ".ts");
  }
  return "video.ts";
}

}  // namespace

bool is_bad_media_filename(std::string_view name) {
  const std::string lower = unicode_lowercase(name);
  if (names_playlist(lower)) return true;
  const std::string_view stem = media_stem(lower);
  return stem.empty() || is_placeholder(stem);
}

// Looser than is_bad_media_filename: a placeholder such as "video.ts" is accepted here, since the
// user has seen that name.
bool is_unusable_shown_media_filename(std::string_view name) {
  const std::string lower = unicode_lowercase(name);
  return names_playlist(lower) || media_stem(lower).empty();
}

// Only tests and changes nothing; it shares breaks_component and the byte cap with
// plain_component, so both follow the same rules.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxFilenameBytes) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const Utf8Char c = utf8_char_at(name, pos);
    if (breaks_component(c)) return false;
    pos += c.length;
  }
  return true;
}

bool should_replace_stored_media_filename(std::string_view name) {
  return !is_plain_file_name(name);
}

std::string variant_label_suffix(std::string_view label) {
  if (label.empty()) return {};
  const std::string lower = unicode_lowercase(label);
  if (lower == "default" || lower == "unknown") return {};
  // The leading space lets the suffix be appended straight to a title.
  return " [" + std::string(label) + "]";
}

std::string media_output_filename(const std::optional<std::string>& filename,
                                  const std::optional<std::string>& page_title,
                                  std::string_view suffix, std::string_view master_url) {
  if (filename) {
    // The page, or a web page through the browser extension, may send any
    // text: only what the sanitiser makes of it can become a file name.
    if (const std::optional<std::string> clean = sanitize_filename(*filename)) {
      // A supplied name is used without the variant suffix; only a name made from the title gets
      // it.
      return plain_component(*clean);
    }
  }
  if (page_title) {
    if (auto name = name_from_title(*page_title, suffix)) return std::move(*name);
  }
  return name_from_address(master_url);
}

std::string with_media_extension(std::string_view name) {
  if (name.ends_with(".ts") || name.ends_with(".mp4")) return plain_component(name);
  // The added ".ts" can push a name over the cap, so it is cleaned again, which shortens the stem
  // and keeps the extension. The test above is case-sensitive: "clip.TS" becomes "clip.TS.ts".
  return plain_component(std::string(trim_suffix_repeatedly(name, ".m3u8")) + ".ts");
}

std::string media_file_name(const std::optional<std::string>& filename,
                            const std::optional<std::string>& page_title,
                            std::string_view variant_label, std::string_view master_url,
                            bool shown_to_user) {
  const bool unusable = filename && (shown_to_user ? is_unusable_shown_media_filename(*filename)
                                                   : is_bad_media_filename(*filename));
  // Dropping the name here is what lets the title or the address take over.
  const std::optional<std::string> usable = unusable ? std::nullopt : filename;
  return with_media_extension(
      media_output_filename(usable, page_title, variant_label_suffix(variant_label), master_url));
}

}  // namespace velmora
