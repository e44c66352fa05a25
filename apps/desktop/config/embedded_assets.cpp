/*
 * Answers a request path with a file of the page. The path is reduced to a key, candidate keys are
 * looked up in order, and the first that yields its bytes also decides the content type. Lookup is
 * a binary search, so the entries must stay in byte order of their paths. The bytes are
 * decompressed into a new string per lookup, so the table itself is not written to.
 */
#include "apps/desktop/config/embedded_assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "types/url.hpp"
#include "types/utf8.hpp"

namespace velmora {
namespace {

std::string utf8_or_replacement(std::string_view bytes) {
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, pos);
    if (c.valid) {
      text.append(bytes.substr(pos, c.length));
      pos += c.length;
    } else {
      text += "\xEF\xBF\xBD";
      // Skipping a single byte lets decoding pick up again right after it: "a\xFFb" keeps both
      // letters around one U+FFFD.
      pos += 1;
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> EmbeddedAssetTable::lookup(std::string_view path) const {
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), path,
      [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (found == entries.end() || found->path != path) return std::nullopt;
  std::string plain(found->plain_size, '\0');
  std::size_t size = plain.size();
  const auto result = BrotliDecoderDecompress(
      static_cast<std::size_t>(found->stored_end - found->stored_begin), found->stored_begin, &size,
      reinterpret_cast<std::uint8_t*>(plain.data()));
  // `size` went in as the buffer's capacity and came back as the bytes written, so damaged data
  // and a wrong plain_size both end as nullopt, just like an absent path.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) return std::nullopt;
  return plain;
}

std::optional<ServedAsset> serve_embedded_asset(const EmbeddedAssetTable& table,
                                                std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = utf8_or_replacement(percent_decode(request_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/app.js" and "app.js" both give "/app.js". A second leading slash is kept as the key's own,
  // so "//a" gives "/a", not "//a".
  const std::string key = !path.empty() && path.front() == '/' ? path : "/" + path;
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = table.lookup(candidate)) {
      return ServedAsset{candidate, std::move(*bytes), std::string(asset_content_type(candidate))};
    }
  }
  return std::nullopt;
}

std::string_view asset_content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},     {".png", "image/png"},      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".json", "application/json"},
      {".ico", "image/x-icon"}, {".jpg", "image/jpeg"},     {".webp", "image/webp"},
      {".ttf", "font/ttf"},     {".txt", "text/plain"},
  };
  for (const auto& [extension, type] : types) {
    // The match is case-sensitive: "/A.PNG" gets the fallback type.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace velmora
