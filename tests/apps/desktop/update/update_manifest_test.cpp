/*
 * Checks the two readings an update offer needs: a version text into a semantic version that can
 * be ordered, and a manifest into the entry for one platform. Version pairs are compared in both
 * directions. The manifest tests start from one well-formed manifest and mostly spoil a single
 * field, so that each error text points to one cause.
 */
#include "apps/desktop/update/update_manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/update/base64_text.hpp"

namespace velmora {
namespace {

using nlohmann::json;

TEST(SemanticVersion, OrdersBySemanticPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Number parts compare as numbers: 1.9.0 comes before 1.10.0 and beta.2 before beta.11, which a
  // plain text comparison would reverse. A pre-release comes before its release, a number before a
  // word, and of two equal beginnings the shorter comes first.
  const Case cases[] = {
      {"1.0.0", "1.0.1"},
      {"1.0.9", "1.1.0"},
      {"1.9.0", "1.10.0"},
      {"1.1.0-beta", "1.1.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"v1.2.0", "1.2.1"},
  };
  for (const auto& c : cases) {
    const auto lower = parse_semantic_version(c.lower);
    const auto higher = parse_semantic_version(c.higher);
    // Both results are dereferenced below, so the test must stop here if either text was refused.
    ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << c.lower << " < " << c.higher;
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << c.higher << " > " << c.lower;
  }
  // One leading "v" is read away; build metadata does not count.
  EXPECT_EQ(parse_semantic_version("v1.2.0")->text(), "1.2.0");
  EXPECT_TRUE(compare_precedence(*parse_semantic_version("v1.2.0"),
                                 *parse_semantic_version("1.2.0+build.7")) == 0);
}

TEST(SemanticVersion, RefusesWhatIsNotSemantic) {
  // Leading zeros are refused in the version and in numeric pre-release parts alike, "-" and "+"
  // need something after them, and only one lowercase "v" may come first.
  for (const char* text : {"1.0", "1", "garbage", "", "vv1.0.0", "1.0.0.0", "01.0.0", "1.0.0-",
                           "1.0.0-01", "1.0.x", "-1.0.0", "1.0.0+", " 1.0.0", "V1.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

class UpdateManifestParse : public ::testing::Test {
 protected:
  static constexpr const char* platform = "linux-x86_64-debian12";

  // The JSON library reads a list of key and value pairs as an object, so the doubled braces make
  // "platforms" an object with one key.
  json manifest(const json& entry) {
    return {{"version", "1.0.1"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"notes", "Fixes"},
            {"platforms", {{platform, entry}}}};
  }
  json entry(const std::string& url = "https://updates.example/velmora.gz") {
    // The signature travels as base64 and is decoded by the parser, so the parsed value is
    // compared with the plain text.
    return {{"url", url}, {"signature", encode_base64_text("untrusted comment: x\nRUQ=\n")}};
  }
};

TEST_F(UpdateManifestParse, ReadsTheEntryOfThisPlatform) {
  const auto parsed = parse_update_manifest(manifest(entry()).dump(), platform);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->version, "1.0.1");
  EXPECT_EQ(parsed->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(parsed->notes, "Fixes");
  EXPECT_EQ(parsed->url, "https://updates.example/velmora.gz");
  EXPECT_EQ(parsed->signature, "untrusted comment: x\nRUQ=\n");
}

TEST_F(UpdateManifestParse, RefusesBadManifestsWithAClearText) {
  json no_platform = manifest(entry());
  // The entry itself is valid but stands under debian13; a similar platform name must not be
  // accepted for debian12.
  no_platform["platforms"] = {{"linux-x86_64-debian13", entry()}};
  json bad_version = manifest(entry());
  bad_version["version"] = "1.0";
  json no_version = manifest(entry());
  no_version.erase("version");
  json bad_signature = manifest(entry());
  // "%" is not in the base64 alphabet, so decoding has to fail.
  bad_signature["platforms"][platform]["signature"] = "%%%";
  struct Case {
    std::string text;
    const char* error_part;
  };
  const Case cases[] = {
      {"not json", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {no_platform.dump(), "offers nothing for linux-x86_64-debian12"},
      {manifest(entry("http://updates.example/velmora.gz")).dump(), "not https"},
      {bad_version.dump(), "\"1.0\" is not a semantic version"},
      {no_version.dump(), "has no version"},
      {bad_signature.dump(), "not base64"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_update_manifest(c.text, platform);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace velmora
