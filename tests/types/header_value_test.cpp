/*
 * Checks which text may go into a referrer or cookie value. header_value_fault returns nothing for
 * a usable value, or a message that names the field and its first control character.
 * handover_header_fault takes both optional values, and reports the referrer's fault first.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "types/header_value.hpp"

namespace velmora {
namespace {

// Every C0 control character and DEL is refused, named by its code point;
// printable text, non-ASCII included, passes.
TEST(HeaderValue, ControlCharactersAreRefusedAndNamed) {
  for (int byte = 0; byte < 0x20; ++byte) {
    // std::string(1, c) keeps the zero byte as part of the value; a plain C string would end
    // there.
    const std::string value = "https://r.test/a" + std::string(1, static_cast<char>(byte)) + "b";
    EXPECT_EQ(header_value_fault("referrer", value),
              fmt::format("Invalid referrer: control character U+{:04X} is not allowed", byte))
        << byte;
  }
  EXPECT_EQ(header_value_fault("cookies", "a=1\x7f"),
            "Invalid cookies: control character U+007F is not allowed");
  // The first one is named.
  EXPECT_EQ(header_value_fault("referrer", "a\nb\rc"),
            "Invalid referrer: control character U+000A is not allowed");
  // The bytes of é are above 0x7F and negative where char is signed, so a signed comparison with
  // 0x20 would refuse them.
  for (const char* value : {"", "https://r.test/é?q=1 2#x", "a=1; b=\"x y\"", "~!@$%^&*()"}) {
    EXPECT_EQ(header_value_fault("referrer", value), std::nullopt) << value;
  }
}

TEST(HeaderValue, AHandOverNamesItsReferrerBeforeItsCookies) {
  EXPECT_EQ(handover_header_fault(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(handover_header_fault("https://r.test/", "a=1"), std::nullopt);
  // Both values are bad here and only the referrer's U+000D is reported; the cookies' U+000A shows
  // up once the referrer is good.
  EXPECT_EQ(handover_header_fault("r\r", "a\n"),
            "Invalid referrer: control character U+000D is not allowed");
  EXPECT_EQ(handover_header_fault("https://r.test/", "a\n"),
            "Invalid cookies: control character U+000A is not allowed");
  EXPECT_EQ(handover_header_fault(std::nullopt, std::string(1, '\0')),
            "Invalid cookies: control character U+0000 is not allowed");
}

}  // namespace
}  // namespace velmora
