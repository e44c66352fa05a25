/*
 * Checks parse_uuid, uuid_text, new_uuid_v4 and nil_uuid through their text form. Differently
 * written inputs must format to one canonical string, near misses must give no value, and a
 * hundred generated ids must differ and carry the version and variant digits.
 */
#include "types/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

constexpr const char* canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ParsesTheFormsALenientParserTakes) {
  const char* accepted[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    const auto id = parse_uuid(text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(uuid_text(*id), canonical);
  }
}

TEST(Uuid, RefusesMalformedTexts) {
  const char* refused[] = {
      "",
      "67e55044-10b1-426f-9247-bb680e5fe0c",    // one digit short
      "67e55044-10b1-426f-9247-bb680e5fe0c8a",  // one too many
      "67e5504410b1-426f-9247-bb680e5fe0c8-",   // hyphens misplaced
      "67e55044-10b1-426f-9247-bb680e5fe0cg",   // not hex
      "{67e5504410b1426f9247bb680e5fe0c8}",     // braces need hyphens
      "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8x",
      " 67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_uuid(text).has_value());
  }
}

TEST(Uuid, NewIdsAreDistinctVersion4Texts) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = uuid_text(new_uuid_v4());
    ASSERT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout the third group starts at index 8+1+4+1 = 14 and opens with the
    // version digit. The fourth starts at 14+4+1 = 19; the top two bits there are the variant 10,
    // which leaves 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  // The set drops duplicates, so a repeated id would leave fewer than 100.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(uuid_text(nil_uuid()), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace velmora
