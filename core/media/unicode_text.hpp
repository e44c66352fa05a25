#pragma once

// Character-level helpers for playlist and manifest text, which reaches the
// readers already decoded to UTF-8 (see text_decoding.hpp). They still never
// read past the end of text that is not UTF-8: such a byte counts as one
// character of its own.

#include <cstddef>
#include <string>
#include <string_view>

#include "types/utf8.hpp"

namespace velmora {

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
