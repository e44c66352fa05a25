#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
  // False for a byte that does not start a well-formed sequence; `code` is
  // then that byte.
  bool valid = true;
};

// The character that starts at `pos` (pos < text.size()).
Utf8Char utf8_char_at(std::string_view text, std::size_t pos);

// Well-formed UTF-8 as the standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Appends `code` (a scalar value) encoded as UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace velmora
