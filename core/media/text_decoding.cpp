/*
 * Decodes bytes of a claimed or unknown encoding into UTF-8. The charset parameter is first cut
 * out of the Content-Type value, its label is looked up in a fixed table, and the main decode then
 * picks one of three decoders, unless a leading byte-order mark has already decided. The decoders
 * share no state and never fail: what they can't read becomes a replacement character and reading
 * goes on.
 */
#include "core/media/text_decoding.hpp"

#include "core/net/http_headers.hpp"
#include "types/ascii_text.hpp"
#include "types/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Expects the byte-order mark to be gone already. A surrogate pair becomes one character: D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit needs at most three bytes of UTF-8, hence half as much again.
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
  };
  // Only complete units are read, so `unit_at` never reaches past the end; an odd last byte is
  // answered after the loop.
  const std::size_t whole = bytes.size() - bytes.size() % 2;
  for (std::size_t i = 0; i < whole; i += 2) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 < whole) {
        const char32_t next = unit_at(i + 2);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          i += 2;
          continue;
        }
      }
      // A high surrogate without its partner. The unit after it is not consumed, so it is still
      // decoded by itself in the next round.
      out += kReplacement;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, unit);
    }
  }
  if (whole != bytes.size()) out += kReplacement;
  return out;
}

// Indexed by the byte minus 0x80. Outside 0x80 to 0x9F the byte value is itself the code point,
// and no slot is empty, so this decoding never yields U+FFFD.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0x80 && b <= 0x9F) {
      append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

bool is_ascii_white(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_ascii_white(std::string_view text) {
  while (!text.empty() && is_ascii_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white(text.back())) text.remove_suffix(1);
  return text;
}

// Gives the inside of a quoted string with its backslash escapes resolved; text after the closing
// quote is dropped and a missing closing quote is tolerated. A value that doesn't open with a
// quote comes back unchanged.
std::string unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '"') break;
    // Steps onto the escaped character, so the next line adds it even when it is a quote, which
    // would otherwise end the value.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::optional<TextEncoding> encoding_for_label(std::string_view label) {
  static const std::pair<std::string_view, TextEncoding> kLabels[] = {
      {"unicode-1-1-utf-8", TextEncoding::utf8},
      {"unicode11utf8", TextEncoding::utf8},
      {"unicode20utf8", TextEncoding::utf8},
      {"utf-8", TextEncoding::utf8},
      {"utf8", TextEncoding::utf8},
      {"x-unicode20utf8", TextEncoding::utf8},
      {"unicodefffe", TextEncoding::utf16be},
      {"utf-16be", TextEncoding::utf16be},
      {"csunicode", TextEncoding::utf16le},
      {"iso-10646-ucs-2", TextEncoding::utf16le},
      {"ucs-2", TextEncoding::utf16le},
      {"unicode", TextEncoding::utf16le},
      {"unicodefeff", TextEncoding::utf16le},
      {"utf-16", TextEncoding::utf16le},
      {"utf-16le", TextEncoding::utf16le},
      {"ansi_x3.4-1968", TextEncoding::windows1252},
      {"ascii", TextEncoding::windows1252},
      {"cp1252", TextEncoding::windows1252},
      {"cp819", TextEncoding::windows1252},
      {"csisolatin1", TextEncoding::windows1252},
      {"ibm819", TextEncoding::windows1252},
      {"iso-8859-1", TextEncoding::windows1252},
      {"iso-ir-100", TextEncoding::windows1252},
      {"iso8859-1", TextEncoding::windows1252},
      {"iso88591", TextEncoding::windows1252},
      {"iso_8859-1", TextEncoding::windows1252},
      {"iso_8859-1:1987", TextEncoding::windows1252},
      {"l1", TextEncoding::windows1252},
      {"latin1", TextEncoding::windows1252},
      {"us-ascii", TextEncoding::windows1252},
      {"windows-1252", TextEncoding::windows1252},
      {"x-cp1252", TextEncoding::windows1252},
  };
  // The table is written in lower case, so the label must be folded before the comparison.
  const std::string key = ascii_lower(trim_ascii_white(label));
  for (const auto& [name, encoding] : kLabels) {
    if (key == name) return encoding;
  }
  return std::nullopt;
}

std::optional<std::string> charset_from_content_type(std::string_view content_type) {
  const std::vector<std::string_view> parts = split_header_parameters(content_type);
  // Part 0 is the media type itself, so the parameters start at 1.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t equals = parts[i].find('=');
    if (equals == std::string_view::npos) continue;
    if (ascii_lower(trim_ascii_white(parts[i].substr(0, equals))) != "charset") continue;
    std::string value = unquoted(trim_ascii_white(parts[i].substr(equals + 1)));
    // The first charset parameter decides: when it is empty, later ones are not tried.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Copies well-formed characters unchanged and replaces the rest. E2 82 41 gives one U+FFFD for the
// cut-off E2 82, then "A", because the byte that broke the sequence is read again as a new lead.
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // C0, C1, F5 to FF and stray continuation bytes match none of these ranges and are replaced
    // one by one.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      // Some leads narrow the range of their first continuation byte: E0 and F0 to shut out
      // overlong forms, ED to shut out surrogates, F4 to stay within U+10FFFF.
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // The lead and the continuation bytes that fit form one unit: the whole
    // character when complete, else one U+FFFD for what was read of it.
    std::size_t end = i + 1;
    while (end < bytes.size() && end - i <= needed) {
      const auto next = static_cast<unsigned char>(bytes[end]);
      if (next < lower || next > upper) break;
      // The narrowed range holds for the first continuation byte only; later ones take the full 80
      // to BF.
      lower = 0x80;
      upper = 0xBF;
      ++end;
    }
    if (end - i == needed + 1) {
      out += bytes.substr(i, end - i);
    } else {
      out += kReplacement;
    }
    i = end;
  }
  return out;
}

// A byte-order mark outranks the label, so a UTF-16 text sent as "utf-8" still decodes. The mark
// is cut off here because the decoders would keep it as U+FEFF.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> charset_label) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);

  const std::optional<TextEncoding> named =
      charset_label ? encoding_for_label(*charset_label) : std::nullopt;
  // A missing label and an unknown one both end up as UTF-8.
  switch (named.value_or(TextEncoding::utf8)) {
    case TextEncoding::utf16le:
      return decode_utf16(bytes, false);
    case TextEncoding::utf16be:
      return decode_utf16(bytes, true);
    case TextEncoding::windows1252:
      return decode_windows1252(bytes);
    case TextEncoding::utf8:
      break;
  }
  return decode_utf8_lossy(bytes);
}

}  // namespace velmora
