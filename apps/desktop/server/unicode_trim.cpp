/*
 * Trims by decoding UTF-8 forwards from the start, so a multi-byte blank is never cut in half. The
 * result is a view into the caller's text.
 */
#include "apps/desktop/server/unicode_trim.hpp"

#include "types/utf8.hpp"

namespace velmora {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Char ch = utf8_char_at(text, start);
    if (!ch.valid || !is_white_space(ch.code)) break;
    start += ch.length;
  }
  // Blanks move pos but not end, so inner ones survive: " a b " gives "a b". All-blank text gives
  // an empty view.
  std::size_t end = start;  // one past the last non-space character
  for (std::size_t pos = start; pos < text.size();) {
    const Utf8Char ch = utf8_char_at(text, pos);
    pos += ch.valid ? ch.length : 1;
    if (!ch.valid || !is_white_space(ch.code)) end = pos;
  }
  return text.substr(start, end - start);
}

}  // namespace velmora
