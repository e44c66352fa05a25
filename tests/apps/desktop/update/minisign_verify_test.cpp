/*
 * Checks verify_minisign and parse_minisign_public_key against keys and signatures made by the
 * real minisign tool. The fixture makes two key pairs and one package; the table then signs that
 * package in several ways or alters a single part, so that each error text is tied to one cause.
 * The helpers work on single lines of a signature file, where index 1 is the signature and index 2
 * the trusted comment.
 */
#include "apps/desktop/update/minisign_verify.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/update/base64_text.hpp"
#include "tests/apps/desktop/update/update_test_files.hpp"

namespace velmora {
namespace {

using testkit::SigningKey;
using testkit::TempFolder;

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string each; std::getline(in, each);) lines.push_back(each);
  // at() throws if the file has too few lines, so a wrong index cannot pass an unaltered signature
  // on to a test.
  lines.at(index) = line;
  std::string out;
  for (const auto& each : lines) out += each + "\n";
  return out;
}

// Reads index + 1 lines and keeps the last one, so index 1 gives the second line.
std::string line_of(const std::string& file, std::size_t index) {
  std::istringstream in(file);
  std::string each;
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, each);
  return each;
}

class MinisignVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key_.made()) << "minisign is needed (scripts/install-deps installs it)";
    ASSERT_TRUE(other_key_.made());
    // Signing needs the package on disk, since minisign is handed a path, while verification gets
    // the same bytes from package_.
    testkit::write_file(package_path_, package_);
    auto parsed = parse_minisign_public_key(key_.configured());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    public_key_ = *parsed;
  }

  TempFolder folder_;
  // Must stay below folder_: members are built in the order of their declaration, and the keys are
  // written into that folder.
  SigningKey key_{folder_.path(), "release"};
  SigningKey other_key_{folder_.path(), "other"};
  std::filesystem::path package_path_ = folder_.path() / "velmora-downloader.gz";
  // The explicit length keeps what follows the inner zero byte, where a plain C string would end.
  // 31 takes in the literal's 30 bytes and its terminating zero.
  std::string package_ = std::string("\x1f\x8b package bytes \0 with a zero", 31);
  MinisignPublicKey public_key_;
};

TEST_F(MinisignVerify, AcceptsOnlyTheWholeCheckedSignature) {
  // The sign calls write to the same .minisig path, but each returns the content it read back, so
  // earlier results outlive the next call.
  const std::string signed_101 = key_.sign(package_path_, "version: 1.0.1");
  const std::string legacy_101 = key_.sign(package_path_, "version: 1.0.1", true);
  const std::string other_key = other_key_.sign(package_path_, "version: 1.0.1");
  const std::string signed_100 = key_.sign(package_path_, "version: 1.0.0");
  const std::string no_version = key_.sign(package_path_, "build: 7");
  // The first two decoded bytes name the form. Without these checks, a tool that produced the same
  // form twice would leave one of the two untested.
  ASSERT_EQ(std::string(*decode_base64_text(line_of(signed_101, 1))).substr(0, 2), "ED");
  ASSERT_EQ(std::string(*decode_base64_text(line_of(legacy_101, 1))).substr(0, 2), "Ed");

  std::string flipped = package_;
  // Flips one bit, turning the "c" of "package" into "b"; the length stays the same.
  flipped[5] = static_cast<char>(flipped[5] ^ 0x01);
  std::string unknown_algorithm = *decode_base64_text(line_of(signed_101, 1));
  // "ED" becomes "EX" at an unchanged length, so the line passes as 74 bytes and the algorithm is
  // what gets refused.
  unknown_algorithm[1] = 'X';
  // Cut to 73 bytes and encoded again, so the base64 is valid and only the length is wrong.
  const std::string short_line =
      encode_base64_text(decode_base64_text(line_of(signed_101, 1))->substr(0, 73));

  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    const char* error_part;  // nullptr: valid
  };
  // signed_100 and no_version carry genuine signatures by the right key, so only the version in
  // their trusted comment can have them refused.
  const Case cases[] = {
      {"a valid ED signature", package_, signed_101, nullptr},
      {"a valid legacy Ed signature", package_, legacy_101, nullptr},
      {"another key's signature", package_, other_key, "signed with another key"},
      {"a flipped package byte", flipped, signed_101, "does not match its signature"},
      {"a flipped byte under the legacy form", flipped, legacy_101, "does not match"},
      {"an altered trusted comment", package_,
       with_line(signed_101, 2, "trusted comment: version: 1.0.2"), "trusted comment was altered"},
      {"a trusted comment naming another version", package_, signed_100,
       "is for version 1.0.0, not 1.0.1"},
      {"a trusted comment without a version", package_, no_version, "names no version"},
      {"a signature line that is not 74 bytes", package_, with_line(signed_101, 1, short_line),
       "does not decode to 74 bytes"},
      {"a signature line that is not base64", package_, with_line(signed_101, 1, "***"),
       "does not decode to 74 bytes"},
      {"an unknown algorithm", package_,
       with_line(signed_101, 1, encode_base64_text(unknown_algorithm)), "unknown algorithm"},
      {"a truncated file", package_, signed_101.substr(0, signed_101.find("trusted comment")),
       "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = verify_minisign(c.package, c.signature, public_key_, "1.0.1");
    if (c.error_part == nullptr) {
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_NE(verified.error().find(c.error_part), std::string::npos) << verified.error();
    }
  }
  // The offered version may carry one leading "v".
  EXPECT_TRUE(verify_minisign(package_, signed_101, public_key_, "v1.0.1").ok());
}

TEST_F(MinisignVerify, ReadsTheKeyFromTheWholeKeyFile) {
  // minisign writes the key id in its comment without leading zeros, so the
  // file's length varies from key to key; its two lines' shape does not.
  const std::string configured = key_.configured();
  // Decoding gives back the key file with its two lines. The 56 characters of the second are
  // base64 for 42 bytes (56 / 4 * 3).
  const std::string whole = *decode_base64_text(configured);
  EXPECT_EQ(line_of(whole, 0).rfind("untrusted comment: ", 0), 0u) << whole;
  EXPECT_EQ(line_of(whole, 1).size(), 56u) << whole;
  // The key line alone, or any text, is no configured key.
  const std::string key_line = line_of(*decode_base64_text(configured), 1);
  // Each text is wrong in its own way: the bare key line decodes to a key rather than a key file,
  // the second is not base64, and the third has both lines but a key of only 3 bytes.
  for (const std::string& bad : {key_line, std::string("not base64 !"),
                                 encode_base64_text("untrusted comment: x\nAAAA\n")}) {
    EXPECT_FALSE(parse_minisign_public_key(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace velmora
