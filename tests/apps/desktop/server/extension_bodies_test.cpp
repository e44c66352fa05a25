/*
 * Loads recorded JSON bodies and checks each one twice: as plain JSON, where unexpected keys are
 * still visible, and through the browser_api readers, whose typed result is compared with expected
 * values. The media tests do both passes in read_media, while the dialog and batch tests do them
 * inline. The recorded files must be in the directory the build names before these tests run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "apps/desktop/server/browser_api_records.hpp"
#include "apps/desktop/server/dialog_routes.hpp"
#include "tests/support/build_locations.hpp"

// The request bodies the browser extension builds, recorded by its unit
// tests (extension/tests/bodies.test.ts), read through the program's own
// reader. The reader ignores unknown keys, so a misspelt optional member
// would pass unread: every key must also be one the reader takes.

namespace velmora {
namespace {

// A missing file is reported by name and then yields an empty string. The JSON parse that follows
// throws on it, which ends that test.
std::string recorded(const std::string& name) {
  std::ifstream in(std::string(testkit::build::extension_bodies_dir()) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks at one level only, so nested objects need a call of their own. It does not ask for a known
// key to be present.
void expect_keys_in(const nlohmann::json& object, const std::set<std::string>& known,
                    const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    EXPECT_TRUE(known.count(key)) << where << ": the reader does not take `" << key << "`";
  }
}

// These sets are kept by hand beside the reader. When the reader takes a new member, add it here
// too, or a body that carries it will fail.
const std::set<std::string> media_keys = {"id",       "page_url",  "page_title", "master_url",
                                          "protocol", "variants",  "mime_type",  "filename",
                                          "duration", "thumbnail", "cookies",    "referrer"};
const std::set<std::string> variant_keys = {"url",       "label",  "width",      "height",
                                            "bandwidth", "codecs", "audio_only", "estimated_size"};

// Uses at() for media and variants, so a body lacking either throws before the typed read. After a
// failed read it returns a default request, because a function with a return value cannot use
// ASSERT; the caller's own checks then run on empty fields.
browser_api::MediaDownloadRequest read_media(const std::string& name) {
  const std::string body = recorded(name);
  const auto json = nlohmann::json::parse(body);
  expect_keys_in(json, {"media", "variant_index", "output_filename", "queue_id"}, name);
  expect_keys_in(json.at("media"), media_keys, name + " media");
  for (const auto& v : json.at("media").at("variants"))
    expect_keys_in(v, variant_keys, name + " variant");
  auto read = browser_api::read_media_download_request(body);
  EXPECT_TRUE(read) << name << ": " << (read ? "" : read.error().text());
  return read ? *read : browser_api::MediaDownloadRequest{};
}

TEST(ExtensionBodies, ShowDialogCarriesAddressReferrerNameAndCookies) {
  for (const char* name : {"show-dialog.json", "show-dialog-bare.json"}) {
    const std::string body = recorded(name);
    expect_keys_in(nlohmann::json::parse(body), {"url", "referrer", "filename", "cookies"}, name);
    auto read = browser_api::read_show_dialog_request(body);
    // Stops the test if either body is unreadable, which is why the results below can be
    // dereferenced without another check.
    ASSERT_TRUE(read) << name << ": " << read.error().text();
  }
  auto full = browser_api::read_show_dialog_request(recorded("show-dialog.json"));
  EXPECT_EQ(full->url, "https://dl.files.test/r/report.pdf");
  EXPECT_EQ(full->referrer, "https://files.test/reports");
  EXPECT_EQ(full->filename, "report.pdf");
  EXPECT_EQ(full->cookies, "sid=abc");
  auto bare = browser_api::read_show_dialog_request(recorded("show-dialog-bare.json"));
  // Members left out of the body must read as absent, not as empty strings.
  EXPECT_FALSE(bare->referrer.has_value());
  EXPECT_FALSE(bare->cookies.has_value());
}

TEST(ExtensionBodies, BatchCarriesTheLinksInOrder) {
  const std::string body = recorded("show-dialog-batch.json");
  expect_keys_in(nlohmann::json::parse(body), {"urls", "referrer"}, "batch");
  auto read = browser_api::read_show_batch_dialog_request(body);
  ASSERT_TRUE(read) << read.error().text();
  // Comparing the whole vector pins the order and the count as well as the addresses, including
  // the one plain http link on another host.
  EXPECT_EQ(read->urls,
            (std::vector<std::string>{"https://files.test/a.zip", "https://files.test/b.zip",
                                      "http://mirror.test/c.iso"}));
  EXPECT_EQ(read->referrer, "https://files.test/");
}

TEST(ExtensionBodies, HlsMasterGoesWholeWithTheChosenVariant) {
  const auto r = read_media("media-hls-master.json");
  EXPECT_EQ(r.media.protocol, MediaProtocol::hls);
  EXPECT_EQ(r.media.master_url, "https://cdn.video.test/hls/master.m3u8");
  // The chosen variant does not change the address: index 1 travels beside the master playlist, as
  // checked at the end of this test.
  EXPECT_EQ(choose_media_url(r), "https://cdn.video.test/hls/master.m3u8");
  EXPECT_EQ(r.media.page_url, "https://video.test/watch/42");
  EXPECT_EQ(r.media.page_title, "Harbour at dawn: a film");
  EXPECT_EQ(r.media.cookies, "sid=abc; lang=fr");
  EXPECT_EQ(r.media.referrer, "https://video.test/watch/42");
  EXPECT_EQ(r.media.duration, 4.0);
  // The size must be asserted before indexing, since reading past the end of a vector is
  // undefined.
  ASSERT_EQ(r.media.variants.size(), 3u);
  EXPECT_EQ(r.media.variants[1].url, "https://cdn.video.test/hls/180p.m3u8");
  // The middle dot is not ASCII, so this also shows that UTF-8 text comes through the reader
  // unchanged.
  EXPECT_EQ(r.media.variants[1].label, "180p · 400 kbit/s");
  EXPECT_EQ(r.media.variants[1].height, 180u);
  // The bandwidth keeps the exact figure, 400400, where the label shows a rounded 400 kbit/s.
  EXPECT_EQ(r.media.variants[1].bandwidth, 400400u);
  EXPECT_EQ(r.variant_index, 1u);
}

TEST(ExtensionBodies, DashManifestGoesWhole) {
  const auto r = read_media("media-dash.json");
  EXPECT_EQ(r.media.protocol, MediaProtocol::dash);
  EXPECT_EQ(r.media.master_url, "https://cdn.video.test/dash/manifest.mpd");
  ASSERT_EQ(r.media.variants.size(), 2u);
  EXPECT_EQ(r.media.variants[0].width, 640u);
}

TEST(ExtensionBodies, DirectMediaNamesItsVariant) {
  const auto r = read_media("media-direct.json");
  EXPECT_EQ(r.media.protocol, MediaProtocol::direct);
  ASSERT_EQ(r.media.variants.size(), 1u);
  EXPECT_EQ(r.media.variants[0].url, "https://cdn.video.test/files/harbour.mp4");
  // 5242880 bytes is 5 * 1024 * 1024.
  EXPECT_EQ(r.media.variants[0].estimated_size, 5242880u);
  EXPECT_EQ(r.media.mime_type, "video/mp4");
  // Index 0 must arrive as a present value. For direct media an absent index would make
  // choose_media_url fall back to the master address.
  EXPECT_EQ(r.variant_index, 0u);
}

}  // namespace
}  // namespace velmora
