/*
 * Lower-cases text by splitting it into code points and mapping them one at a time. The whole text
 * is decoded first, because the Greek capital sigma needs to see its neighbours on both sides. Two
 * characters are handled by hand, the others go through the wide-character functions of a fixed
 * locale, and bytes that do not decode are copied through.
 */
#include "types/unicode_lowercase.hpp"
#include "types/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <vector>

namespace velmora {

namespace {

// glibc's built-in C.UTF-8 carries the simple case mapping of the whole of
// Unicode, whatever locale the process runs in.
locale_t unicode_ctype() {
  // Created on first use and kept for the life of the process. A null handle means that newlocale
  // failed.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// One decoded unit: a code point, or a byte that does not start valid UTF-8.
struct DecodedChar {
  std::optional<char32_t> code_point;
  std::string_view bytes;
};

// The units hold views into `text`, so it must outlive them.
std::vector<DecodedChar> decode(std::string_view text) {
  std::vector<DecodedChar> units;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only start overlong forms, and leads above F4 would exceed U+10FFFF.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    char32_t value = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) valid = false;
      value = (value << 6) | (next & 0x3F);
    }
    if (valid && length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) {
      valid = false;
    }
    if (valid && length == 4 && (value < 0x10000 || value > 0x10FFFF)) valid = false;
    if (!valid) {
      // Skips one byte only, so that the next one gets its own chance to start a character.
      units.push_back({std::nullopt, text.substr(at, 1)});
      ++at;
      continue;
    }
    units.push_back({value, text.substr(at, length)});
    at += length;
  }
  return units;
}

bool is_cased(const DecodedChar& unit) {
  if (!unit.code_point) return false;
  const auto c = static_cast<wint_t>(*unit.code_point);
  return iswupper_l(c, unicode_ctype()) || iswlower_l(c, unicode_ctype());
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  constexpr char32_t kDottedCapitalI = 0x130;
  constexpr char32_t kCapitalSigma = 0x3A3;
  const std::vector<DecodedChar> units = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const DecodedChar& unit = units[i];
    if (!unit.code_point) {
      out += unit.bytes;
    } else if (*unit.code_point == kDottedCapitalI) {
      // "i" followed by U+0307: two code points, which towlower_l could not return.
      out += "i\xCC\x87";
    } else if (*unit.code_point == kCapitalSigma) {
      // Only the direct neighbours count: the last letter of "ΟΔΟΣ" becomes "ς", while a lone "Σ"
      // becomes "σ".
      const bool after_letter = i > 0 && is_cased(units[i - 1]);
      const bool before_letter = i + 1 < units.size() && is_cased(units[i + 1]);
      append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
    } else if (unicode_ctype() == locale_t{}) {
      // Without the locale only A to Z are mapped here.
      const char32_t c = *unit.code_point;
      append_utf8(out, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      append_utf8(out, static_cast<char32_t>(
                           towlower_l(static_cast<wint_t>(*unit.code_point), unicode_ctype())));
    }
  }
  return out;
}

}  // namespace velmora
