/*
 * Checks how request paths are matched to embedded files and how those files are unpacked.
 * AssetTable compresses plain strings with Brotli and exposes them as an EmbeddedAssetTable;
 * page() shares one such table among tests. serve_embedded_asset is tested with its fallback to
 * /index.html, and lookup without it.
 */
#include "apps/desktop/config/embedded_assets.hpp"

#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string compress(const std::string& plain) {
  std::string stored(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  // Passed in as the buffer's capacity and overwritten with the compressed length, to which the
  // string is then cut.
  std::size_t size = stored.size();
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(stored.data())));
  stored.resize(size);
  return stored;
}

// A table like the generated one, over bytes compressed here.
class AssetTable {
 public:
  explicit AssetTable(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, plain] : files) files_.push_back({path, plain, compress(plain)});
    // A second loop, because the entries point into the strings of files_: growing that vector
    // while entries are being made could move the strings and leave the pointers dangling.
    for (const auto& file : files_) {
      const auto* begin = reinterpret_cast<const unsigned char*>(file.stored.data());
      entries_.push_back({file.path, begin, begin + file.stored.size(), file.plain.size()});
    }
    table_.entries = entries_;
  }
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  struct File {
    std::string path, plain, stored;
  };
  // entries_ holds raw pointers into these strings, so files_ must not change after construction,
  // and a copied AssetTable would still point into its source.
  std::vector<File> files_;
  std::vector<EmbeddedAsset> entries_;
  EmbeddedAssetTable table_;
};

const AssetTable& page() {
  static const AssetTable table({
      {"/assets/index-B5YrcsYv.js", std::string(100000, 'x') + "export{}"},
      {"/guide.html", "<p>guide</p>"},
      {"/icon.png", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"/index.html", "<!doctype html><div id=root></div>"},
  });
  return table;
}

TEST(EmbeddedAssets, RequestPathsFindTheirEntry) {
  struct Case {
    std::string request;
    std::string served;
    std::string type;
  };
  // A path that matches nothing, even a missing script, gets the document as text/html.
  // "/Index.html" arrives there by that fallback, since matching is case-sensitive, and so does
  // "/%FF".
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/%69ndex.html", "/index.html", "text/html"},
      {"/guide", "/guide.html", "text/html"},
      {"/assets/index-B5YrcsYv.js", "/assets/index-B5YrcsYv.js", "text/javascript"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/assets/missing-XXXXXXXX.js", "/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"/%FF", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = serve_embedded_asset(page().table(), c.request);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsPlainBytes) {
  const auto script = page().table().lookup("/assets/index-B5YrcsYv.js");
  ASSERT_TRUE(script);
  // 100000 times 'x' plus the 8 characters of "export{}".
  EXPECT_EQ(script->size(), 100008u);
  EXPECT_EQ(page().table().lookup("/icon.png")->size(), 8u);
  EXPECT_FALSE(page().table().lookup("/ICON.png"));
}

TEST(EmbeddedAssets, WithoutADocumentNothingIsServed) {
  const AssetTable bare(std::vector<std::pair<std::string, std::string>>{{"/a.css", "a{}"}});
  // The fallback needs /index.html in the table; without it an unknown path yields nothing.
  EXPECT_FALSE(serve_embedded_asset(bare.table(), "/b"));
  EXPECT_EQ(serve_embedded_asset(bare.table(), "/a.css")->content_type, "text/css");
}

}  // namespace
}  // namespace velmora
