#include "types/ascii_text.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Only A to Z fold: other bytes, UTF-8 sequences included, stay as they are.
TEST(AsciiText, FoldsTheLettersAToZOnly) {
  EXPECT_EQ(ascii_lower("Content-Type: APPLICATION/JSON"), "content-type: application/json");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89@[`{"), "\xC3\x89t\xC3\x89@[`{");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Referer", "referer", true},    {"COOKIE", "Cookie", true}, {"", "", true},
      {"json", "jsonx", false},        {"@", "`", false},          {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace velmora
