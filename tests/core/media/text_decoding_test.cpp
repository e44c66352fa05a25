/*
 * Runs three text helpers over tables of cases: decoding bytes to UTF-8, reading the charset out
 * of a Content-Type value, and quoting the start of a text for a message. Each test declares its
 * own row type, walks its table and names the current row with SCOPED_TRACE. The checks are
 * EXPECT, so one failing row does not hide the rows after it. The tests share no state, and a new
 * case is just one more row.
 */
#include "core/media/text_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/unicode_text.hpp"

namespace velmora {
namespace {

TEST(DecodeText, ByteOrderMarkDecidesAndIsConsumedElseTheLabelElseUtf8) {
  struct Case {
    const char* name;
    // Bytes that hold a NUL are built with an explicit length, since a bare literal would end at
    // the first one: the UTF-16LE row is a 2-byte mark and three 2-byte units, 8 in all.
    std::string bytes;
    // No value means no label was given. A label is matched without regard to case or outer
    // spaces, as the " UTF-16 " row shows.
    std::optional<std::string_view> label;
    std::string expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\xBF"
  // followed directly by "ab" would be read as one escape.
  const Case cases[] = {
      {"plain UTF-8", "#EXTM3U\n", std::nullopt, "#EXTM3U\n"},
      {"UTF-8 BOM consumed", "\xEF\xBB\xBF#EXTM3U", std::nullopt, "#EXTM3U"},
      {"UTF-8 BOM beats a UTF-16 label",
       "\xEF\xBB\xBF"
       "ab",
       "utf-16le", "ab"},
      {"UTF-16LE BOM", std::string("\xFF\xFE#\0E\0\xE9\0", 8), std::nullopt, "#E\xC3\xA9"},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0#\0E\x26\x6A", 8), std::nullopt, "#E\xE2\x99\xAA"},
      {"UTF-16BE BOM beats a latin1 label", std::string("\xFE\xFF\0a", 4), "latin1", "a"},
      {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), std::nullopt,
       "\xF0\x9F\x98\x80"},
      {"UTF-16LE lone surrogate and odd byte",
       std::string("\xFF\xFE\x3D\xD8"
                   "a\0b",
                   7),
       std::nullopt,
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      {"UTF-16 label without BOM is little-endian", std::string("a\0b\0", 4), " UTF-16 ", "ab"},
      {"utf-16be label", std::string("\0a\0b", 4), "utf-16be", "ab"},
      {"latin1 label is windows-1252", "caf\xE9 \x80", "ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"unknown label falls back to UTF-8", "caf\xC3\xA9", "x-unknown", "caf\xC3\xA9"},
      {"undecoded label (Shift_JIS) falls back to UTF-8", "abc", "shift_jis", "abc"},
      {"invalid UTF-8 replaced",
       "a\xFF"
       "b",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence is one replacement", "a\xE2\x82", std::nullopt, "a\xEF\xBF\xBD"},
      {"maximal subparts: bad continuation restarts",
       "\xE2\x82"
       "A\xF0\x9F\x98",
       std::nullopt,
       "\xEF\xBF\xBD"
       "A\xEF\xBF\xBD"},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", std::nullopt,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sequence cut short, E2 82, gives one replacement character, while the five bytes C0 AF ED
    // A0 80 can start no valid sequence and give five.
    EXPECT_EQ(decode_text(c.bytes, c.label), c.expected);
  }
}

TEST(CharsetFromContentType, ReadsTheParameterQuotedOrNot) {
  struct Case {
    const char* content_type;
    // A parameter that is present but empty counts the same as none at all. The semicolon inside
    // name="a;b" must not end that parameter, or the charset after it would be misread.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"application/vnd.apple.mpegurl", std::nullopt},
      {"application/dash+xml; charset=utf-8", "utf-8"},
      {"text/plain;CHARSET=\"ISO-8859-1\"", "ISO-8859-1"},
      {"text/plain; name=\"a;b\"; charset=utf-16", "utf-16"},
      {"text/plain; charset=", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(charset_from_content_type(c.content_type), c.expected);
  }
}

TEST(QuotedTextPrefix, EscapesLikeADebugLiteralAndCountsCharacters) {
  struct Case {
    std::string text;
    // Counts characters of the source text, neither its bytes nor the escapes and quotes written
    // out: three two-byte letters with a limit of 2 keep 4 bytes.
    std::size_t max_chars;
    std::string expected;
  };
  const Case cases[] = {
      {"\n#extm3u\r\n", 40, R"("\n#extm3u\r\n")"},
      {"say \"hi\"\t\\", 40, R"("say \"hi\"\t\\")"},
      {std::string("a\0b\x7F", 4), 40, R"("a\u{0}b\u{7f}")"},
      {"\xC2\xA0x\xE2\x80\x8B", 40, R"("\u{a0}x\u{200b}")"},
      {"caf\xC3\xA9 \xE6\x97\xA5", 40, "\"caf\xC3\xA9 \xE6\x97\xA5\""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\"\xC3\xA9\xC3\xA9\""},
      {std::string(50, 'a'), 40, "\"" + std::string(40, 'a') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted_text_prefix(c.text, c.max_chars), c.expected);
  }
}

}  // namespace
}  // namespace velmora
