/*
 * Works on UTF-8 text one character at a time, for parsers that trim white space and for messages
 * that quote a piece of input. Both sides step through the text with `utf8_char_at` and advance by
 * the length it reports. Ill-formed bytes never count as white space, so trimming stops at them,
 * while quoting shows them as U+FFFD.
 */
#include "core/media/unicode_text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace velmora {
namespace {

// Both ends are inclusive; a single character has the same value twice.
struct Range {
  char32_t first;
  char32_t last;
};

// Characters that a message shows escaped because they would not be seen:
// controls, separators other than the space, format characters, the most
// common combining marks, private use and noncharacters.
constexpr Range kHiddenRanges[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0300, 0x036F},
    {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0600, 0x0605},    {0x0610, 0x061A},
    {0x061C, 0x061C},   {0x064B, 0x065F},   {0x06DD, 0x06DD},    {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},    {0x180E, 0x180E},
    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20F0},    {0x3000, 0x3000},
    {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},  {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},  {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}, {0xF0000, 0x10FFFF},
};

bool is_hidden(char32_t code) {
  if ((code & 0xFFFE) == 0xFFFE) return true;  // U+xFFFE and U+xFFFF of every plane
  for (const Range& range : kHiddenRanges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

}  // namespace

// U+200B, the zero width space, is not included, so trimming keeps it although a quoted message
// shows it escaped.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = utf8_char_at(text, pos);
    if (!c.valid || !is_unicode_white_space(c.code)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

// Scans forwards, since characters are decoded from their lead byte, and remembers the end of the
// last one that isn't white space. For "a b " `end` goes 1, 3 and stays 3, so the inner space
// survives; text of white space alone gives an empty view.
std::string_view trim_unicode_white_space_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    pos += c.length;
    if (!c.valid || !is_unicode_white_space(c.code)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

// `max_chars` counts characters of the input, not of the output: an escape or a replaced
// ill-formed piece uses up one. The closing quote is added even when the text was cut, and nothing
// marks the cut.
std::string quoted_text_prefix(std::string_view text, std::size_t max_chars) {
  std::string out = "\"";
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < max_chars; ++count) {
    const Utf8Char c = utf8_char_at(text, pos);
    const std::string_view bytes = text.substr(pos, c.length);
    pos += c.length;
    if (!c.valid) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c.code) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      default:
        if (is_hidden(c.code)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.code));
        } else {
          out += bytes;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velmora
