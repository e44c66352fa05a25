#pragma once

// Character-level helpers for playlist and manifest text, which reaches the
// readers already decoded to UTF-8 (see text_decoding.hpp). They still never
// read past the end of text that is not UTF-8: such a byte counts as one
// character of its own.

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

// The Unicode White_Space property: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t code);

std::string_view trim_unicode_white_space_start(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);
std::string_view trim_unicode_white_space(std::string_view text);

// The first `max_chars` characters of `text` as a quoted literal for error
// messages: wrapped in double quotes; '"', '\', tab, carriage return and line
// feed escaped as \", \\, \t, \r, \n; other characters that do not print
// (controls, format characters, separators other than the space, combining
// marks, private use) as \u{hex}.
std::string quoted_text_prefix(std::string_view text, std::size_t max_chars);

}  // namespace velmora
