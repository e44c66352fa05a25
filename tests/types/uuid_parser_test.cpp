/*
 * Pins down parse_uuid_with_reason from two sides: the spellings it accepts and the exact sentence
 * it gives for a refusal. Accepted texts go back through uuid_text, so differing input forms must
 * meet in one lowercase hyphenated output. Refusals are compared as whole strings, so rewording a
 * message breaks these tests.
 */
#include "types/uuid_parser.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UuidParser, AcceptsTheFourFormsInEitherCase) {
  const std::string expected = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  for (const char* text :
       {"936da01f9abd4d9d80c702af85c822a8", "936DA01F-9ABD-4D9D-80C7-02AF85C822A8",
        "{936da01f-9abd-4d9d-80c7-02af85c822a8}",
        "urn:uuid:936da01f-9abd-4d9d-80c7-02af85c822a8"}) {
    auto parsed = parse_uuid_with_reason(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(uuid_text(parsed.value()), expected);
  }
}

TEST(UuidParser, RefusalsNameTheFirstFault) {
  const std::string bad_char =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
      "found ";
  struct Case {
    std::string text;
    std::string reason;
  };
  // Positions count from 1 and include a prefix: after `{` the 36 characters fill positions 2 to
  // 37, so the last digit is at 37, and after the nine of `urn:uuid:` it is at 45. Groups count
  // from 0. A bad character outranks a wrong length, as `x` shows, and a wrong group count
  // outranks wrong group lengths, as `a-b` shows.
  const std::vector<Case> cases{
      {"abc", "invalid length: expected length 32 for simple format, found 3"},
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"936da01f9abd4d9d80c702af85c822a8ff",
       "invalid length: expected length 32 for simple format, found 34"},
      {"936da01g9abd4d9d80c702af85c822a8", bad_char + "`g` at 8"},
      {"x", bad_char + "`x` at 1"},
      {"{936da01f-9abd-4d9d-80c7-02af85c822aZ}", bad_char + "`Z` at 37"},
      {"urn:uuid:936da01f-9abd-4d9d-80c7-02af85c822a!", bad_char + "`!` at 45"},
      {"936da01f-9abd-4d9d-80c7-02af85c822é", bad_char + "`é` at 35"},
      {"936da01f-9abd-4d9d-80c7", "invalid group count: expected 5, found 4"},
      {"a-b", "invalid group count: expected 5, found 2"},
      {"936da01-f9abd-4d9d-80c7-02af85c822a8",
       "invalid group length in group 0: expected 8, found 7"},
      {"936da01f-9abd-4d9d-80c-702af85c822a8",
       "invalid group length in group 3: expected 4, found 3"},
      {"936da01f-9abd-4d9d-80c7-02af85c822a",
       "invalid group length in group 4: expected 12, found 11"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_uuid_with_reason(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace velmora
