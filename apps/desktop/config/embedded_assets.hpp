#pragma once

// The page's files, built into the program brotli-compressed and
// decompressed on every request. The table of the program is generated at
// build time (apps/desktop/tools/pack_assets.cpp) with the bytes linked in
// by the assembler's incbin directive.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct EmbeddedAsset {
  std::string_view path;  // begins with "/"
  const unsigned char* stored_begin;
  const unsigned char* stored_end;
  std::size_t plain_size;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;  // sorted by path

  // The plain bytes of the entry whose path equals `path` exactly.
  std::optional<std::string> lookup(std::string_view path) const;
};

// The program's own table (generated).
const EmbeddedAssetTable& embedded_asset_table();

struct ServedAsset {
  std::string path;  // the entry that answered
  std::string bytes;
  std::string content_type;
};

// The asset server of the page's origin, given the request path (what
// follows the origin): a trailing "/" dropped, percent-decoded (bytes that
// are not UTF-8 become U+FFFD), then the first of the key, key + ".html",
// key + "/index.html" and "/index.html". Nullopt only when the table has no
// "/index.html".
std::optional<ServedAsset> serve_embedded_asset(const EmbeddedAssetTable& table,
                                                std::string_view request_path);

// The content type of a file by its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace velmora
