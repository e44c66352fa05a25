#include "types/unicode_lowercase.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UnicodeLowercase, UsesTheFullMapping) {
  struct Case {
    const char* text;
    const char* lowered;
  };
  const Case cases[] = {
      {"MONDAY", "monday"},
      {"S\u00dcN", "s\u00fcn"},
      {"\u0130", "i\u0307"},                                     // dotted capital I
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // word-final sigma
      {"\u03a3\u0391", "\u03c3\u03b1"},
      {"\u212a", "k"},  // Kelvin sign
      {"\U00010400", "\U00010428"},
      {"a\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},  // broken UTF-8 kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode_lowercase(c.text), c.lowered);
  }
}

}  // namespace
}  // namespace velmora
