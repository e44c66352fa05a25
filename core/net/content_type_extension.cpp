/*
 * Maps a Content-Type value to a file extension through a fixed table. The value is cut at its
 * parameters, trimmed and lowered, then compared whole with the table's keys, so " Text/HTML;
 * charset=utf-8" becomes "text/html" and gives "html". No prefix or wildcard matching takes place.
 */
#include "core/net/content_type_extension.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace velmora {
namespace {

// Keys must be in lower case, because only the incoming type is lowered before the comparison.
// Extensions are stored without a dot. The size must equal the number of rows: too small does not
// compile, and too large leaves empty pairs at the end, which an empty type would match. The
// search is linear, so the order of rows does not matter for finding a key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 64> kExtensions{{
    {"application/epub+zip", "epub"},
    {"application/gzip", "gz"},
    {"application/javascript", "js"},
    {"application/json", "json"},
    {"application/msword", "doc"},
    {"application/ogg", "ogg"},
    {"application/pdf", "pdf"},
    {"application/rtf", "rtf"},
    {"application/vnd.android.package-archive", "apk"},
    {"application/vnd.debian.binary-package", "deb"},
    {"application/vnd.microsoft.portable-executable", "exe"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.rar", "rar"},
    {"application/wasm", "wasm"},
    {"application/x-7z-compressed", "7z"},
    {"application/x-apple-diskimage", "dmg"},
    {"application/x-bzip2", "bz2"},
    {"application/x-deb", "deb"},
    {"application/x-gzip", "gz"},
    {"application/x-iso9660-image", "iso"},
    {"application/x-ms-installer", "msi"},
    {"application/x-msdos-program", "exe"},
    {"application/x-msdownload", "exe"},
    {"application/x-msi", "msi"},
    {"application/x-rar-compressed", "rar"},
    {"application/x-redhat-package-manager", "rpm"},
    {"application/x-rpm", "rpm"},
    {"application/x-tar", "tar"},
    {"application/x-xz", "xz"},
    {"application/x-zip-compressed", "zip"},
    {"application/xml", "xml"},
    {"application/zip", "zip"},
    {"application/zstd", "zst"},
    {"audio/flac", "flac"},
    {"audio/mp4", "m4a"},
    {"audio/mpeg", "mp3"},
    {"audio/ogg", "ogg"},
    {"audio/wav", "wav"},
    {"audio/x-flac", "flac"},
    {"audio/x-m4a", "m4a"},
    {"audio/x-wav", "wav"},
    {"image/avif", "avif"},
    {"image/gif", "gif"},
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/svg+xml", "svg"},
    {"image/vnd.microsoft.icon", "ico"},
    {"image/webp", "webp"},
    {"image/x-icon", "ico"},
    {"text/css", "css"},
    {"text/csv", "csv"},
    {"text/html", "html"},
    {"text/javascript", "js"},
    {"text/markdown", "md"},
    {"text/plain", "txt"},
    {"text/xml", "xml"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
    {"video/webm", "webm"},
    {"video/x-matroska", "mkv"},
}};

// Spelt out rather than left to std::isspace, whose answer depends on the locale and which is
// undefined for negative char values.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::string_view> extension_for_content_type(std::string_view content_type) {
  // Without a ";" find gives npos, and substr then takes the whole text.
  std::string_view media_type = content_type.substr(0, content_type.find(';'));
  while (!media_type.empty() && is_white_space(media_type.front())) media_type.remove_prefix(1);
  while (!media_type.empty() && is_white_space(media_type.back())) media_type.remove_suffix(1);
  std::string lower(media_type);
  // Changes A to Z only; other bytes, those of UTF-8 text included, stay as they are in every
  // locale.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const auto found = std::find_if(kExtensions.begin(), kExtensions.end(),
                                  [&](const auto& entry) { return entry.first == lower; });
  if (found == kExtensions.end()) return std::nullopt;
  // The view points at a string literal in the table, so it stays valid after the caller's text is
  // gone.
  return found->second;
}

}  // namespace velmora
