/*
 * Runs tables of names, URL paths and Content-Disposition headers through the file-name rules and
 * compares each result with a worked-out answer. The rules form a chain: a header or a URL path
 * offers a name, splitting finds the extension, and sanitizing turns the name into one that can be
 * saved or into nothing. A name taken from a header is still raw and has to be sanitized
 * afterwards, while one taken from a URL path comes back already cleaned. The last test feeds
 * seeded random text to the same functions and checks properties instead of exact answers.
 */
#include "core/transfer/filename.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "types/url.hpp"
#include "types/utf8.hpp"

namespace velmora {
namespace {

using MaybeName = std::optional<std::string>;

// The count is of fragments, not bytes: a two-byte character repeated 120 times gives 240 bytes,
// which the length cases below rely on. Zero times gives an empty string.
std::string repeated(std::string_view fragment, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += fragment;
  return text;
}

// An extension has one to eight ASCII letters or digits with at least one letter, and something
// must stand before its dot. So "7z" counts but "2024" does not, "abcdefgh" just fits and the nine
// characters of "backup01x" do not. When the text after the last dot fails, no earlier dot is
// tried: "data.tar.backup01x" stays whole.
TEST(SplitExtension, TakesOnlyAShortAlphanumericTextAfterTheLastDot) {
  struct Case {
    std::string name;
    std::string stem;
    // Unset means the name has no extension; the stem is then the entire input, including a
    // trailing dot as in "file.".
    std::optional<std::string> extension;
  };
  const std::vector<Case> cases = {
      {"archive.tar.gz", "archive.tar", "gz"},
      {"photo.JPEG", "photo", "JPEG"},
      {"report.final.pdf", "report.final", "pdf"},
      {"a.7z", "a", "7z"},
      {"clip.ts", "clip", "ts"},
      {"x.abcdefgh", "x", "abcdefgh"},
      {".bashrc", ".bashrc", std::nullopt},
      {"file.", "file.", std::nullopt},
      {"version.2024", "version.2024", std::nullopt},
      {"a.b-c", "a.b-c", std::nullopt},
      {"data.tar.backup01x", "data.tar.backup01x", std::nullopt},
      {"x.mp3 ", "x.mp3 ", std::nullopt},
      {"x.\xC3\xA9", "x.\xC3\xA9", std::nullopt},
      {"noext", "noext", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The rows share one expectation line, so the trace is what tells which row failed. EXPECT
    // lets the remaining rows run after a failure.
    SCOPED_TRACE(c.name);
    const NameParts parts = split_extension(c.name);
    EXPECT_EQ(parts.stem, c.stem);
    // The extension is rebuilt as an optional string so that both sides of the comparison have the
    // same type, and a missing extension compares equal only to a missing one.
    EXPECT_EQ(parts.extension ? std::optional<std::string>(*parts.extension) : std::nullopt,
              c.extension);
  }
}

// The order of the steps shows in the results. "con." loses its dot first and only then matches a
// device name, giving "_con". The device check looks at the stem that splitting leaves: "con.txt"
// has the stem "con" and is escaped, but "nul.123" has no extension and "CON.tar.gz" has the stem
// "CON.tar", so both stay as they are.
TEST(SanitizeFilename, CleansNamesAsTheTableSays) {
  struct Case {
    std::string input;
    MaybeName expected;
  };
  // Both slashes separate folders, and only the text after the last one counts, so "dir/" names
  // nothing. Replacement is one underscore per character with no merging: the seven forbidden
  // characters between a and b become seven underscores. Some literals are split in two because a
  // hex escape swallows every hex digit after it; "\x7Fb" would be read as a single escape.
  const std::vector<Case> cases = {
      {"a/b\\c", "c"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"dir/", std::nullopt},
      {"   ", std::nullopt},
      {"...", std::nullopt},
      {". .", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"file?.txt", "file_.txt"},
      {"a\tb", "a_b"},
      {"a\"*:<>?|b", "a_______b"},
      {"a\x7F"
       "b\xC2\x85"
       "c\xC2\x9F"
       "d",
       "a_b_c_d"},
      {"name. . .", "name"},
      {"  padded name.txt \t", "padded name.txt"},
      {"con.", "_con"},
      {"con.txt", "_con.txt"},
      {"aux.c", "_aux.c"},
      {"COM1.Txt", "_COM1.Txt"},
      {"lpt9", "_lpt9"},
      {"nul.123", "nul.123"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"LPT0", "LPT0"},
      {"CON.tar.gz", "CON.tar.gz"},
      {"a\xC2\xA0.", "a"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"},
      // Bytes that are not UTF-8 are not characters to replace; they pass through.
      {"\xFF.bin", "\xFF.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(sanitize_filename(c.input), c.expected);
  }
}

// A bidirectional control or a line separator would make the name shown
// differ from the file saved ("invoice<U+202E>gpj.exe" shows as
// "invoiceexe.jpg"): each is replaced like a control character, and the
// separators, being white space, are trimmed at the ends first. Text around
// them, right-to-left text and its other marks included, is kept.
TEST(SanitizeFilename, ReplacesEveryCharacterThatDisguisesAName) {
  struct Case {
    const char* character;
    const char* bytes;
  };
  const Case disguising[] = {
      {"U+061C arabic letter mark", "\xD8\x9C"},
      {"U+200E left-to-right mark", "\xE2\x80\x8E"},
      {"U+200F right-to-left mark", "\xE2\x80\x8F"},
      {"U+202A left-to-right embedding", "\xE2\x80\xAA"},
      {"U+202B right-to-left embedding", "\xE2\x80\xAB"},
      {"U+202C pop directional formatting", "\xE2\x80\xAC"},
      {"U+202D left-to-right override", "\xE2\x80\xAD"},
      {"U+202E right-to-left override", "\xE2\x80\xAE"},
      {"U+2066 left-to-right isolate", "\xE2\x81\xA6"},
      {"U+2067 right-to-left isolate", "\xE2\x81\xA7"},
      {"U+2068 first strong isolate", "\xE2\x81\xA8"},
      {"U+2069 pop directional isolate", "\xE2\x81\xA9"},
      {"U+0085 next line", "\xC2\x85"},
      {"U+2028 line separator", "\xE2\x80\xA8"},
      {"U+2029 paragraph separator", "\xE2\x80\xA9"},
  };
  // Each mark is tried in the middle of a name, where even the white-space ones must be replaced
  // and not trimmed.
  for (const Case& c : disguising) {
    SCOPED_TRACE(c.character);
    const std::string mark = c.bytes;
    EXPECT_EQ(sanitize_filename("invoice" + mark + "gpj.exe"), "invoice_gpj.exe");
    // Two marks in a row become two underscores: one for each character, whether it takes two
    // bytes or three, and not one for each byte or each run.
    EXPECT_EQ(sanitize_filename("x" + mark + mark + "y.bin"), "x__y.bin");
  }
  // Line breaks are white space: trimmed at the ends like a tab or a newline.
  EXPECT_EQ(sanitize_filename("\xE2\x80\xA8report.pdf\xC2\x85"), "report.pdf");
  // Direction controls are not white space, so at the ends they are replaced where a line
  // separator would be trimmed.
  EXPECT_EQ(sanitize_filename("\xE2\x80\xAEreport.pdf\xE2\x80\xAC"), "_report.pdf_");

  struct Kept {
    const char* text;
    const char* name;
  };
  // Several rows hold the direct neighbours of the replaced ranges, so a range that is one code
  // point too wide at either end fails here.
  const Kept kept[] = {
      {"arabic",
       "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1 "
       "\xD8\xA7\xD9\x84\xD8\xB1\xD8\xA8\xD8\xB9.pdf"},
      {"arabic semicolon U+061B and U+061D", "\xD8\x9B\xD8\x9D.txt"},
      {"zero-width non-joiner and joiner U+200C U+200D",
       "a\xE2\x80\x8C\xE2\x80\x8D"
       "b.txt"},
      {"U+2027 and U+202F around the range",
       "a\xE2\x80\xA7\xE2\x80\xAF"
       "b.txt"},
      {"U+2065 and U+206A around the isolates",
       "a\xE2\x81\xA5\xE2\x81\xAA"
       "b.txt"},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.doc"},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.text);
    // The optional string is compared with the literal by content, and a missing result is
    // unequal, so a refused name fails too.
    EXPECT_EQ(sanitize_filename(k.name), k.name);
  }
}

// Two limits apply together, 180 characters and 240 bytes, and the extension counts towards both.
// ASCII names meet the character limit first; names of multi-byte characters can meet the byte
// limit first.
TEST(SanitizeFilename, CutsLongNamesToCharactersAndBytesKeepingTheExtension) {
  const std::string e_acute = "\xC3\xA9";
  const std::string cjk = "\xE6\x97\xA5";
  struct Case {
    std::string label;
    std::string input;
    std::string expected;
  };
  // With ".pdf" taking 4 of 180 characters, 176 remain for the stem. In the white-space row those
  // 176 are 170 x and 6 spaces, and the spaces are then trimmed. With ".mkv", 78 three-byte
  // characters make 234 + 4 = 238 bytes; one more would make 241. "a" and 119 two-byte characters
  // make 239 bytes, and the last free byte stays unused because half a character may not fill it.
  const std::vector<Case> cases = {
      {"exactly 180 characters", repeated("x", 180), repeated("x", 180)},
      {"stem cut, extension kept", repeated("x", 200) + ".pdf", repeated("x", 176) + ".pdf"},
      {"no extension: first 180", repeated("y", 181), repeated("y", 180)},
      {"no extension: cut is not trimmed", repeated("y", 179) + "  z", repeated("y", 179) + " "},
      {"cut stem loses its trailing white space",
       repeated("x", 170) + repeated(" ", 10) + repeated("y", 20) + ".pdf",
       repeated("x", 170) + ".pdf"},
      {"200 two-byte characters: 240 bytes", repeated(e_acute, 200), repeated(e_acute, 120)},
      {"100 three-byte characters: 240 bytes", repeated(cjk, 100), repeated(cjk, 80)},
      {"byte cut keeps the extension", repeated(cjk, 100) + ".mkv", repeated(cjk, 78) + ".mkv"},
      {"byte cut never splits a character", "a" + repeated(e_acute, 150),
       "a" + repeated(e_acute, 119)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const MaybeName name = sanitize_filename(c.input);
    // The name is dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, c.expected);
  }
}

// A stored name is cleaned only when it could show another name or name
// nothing; one the rules would merely cut or escape is the name the row and
// the file have had all along, and stays.
TEST(NeedsNameCleaning, OnlyNamesThatDisguiseOrNameNothing) {
  struct Case {
    const char* label;
    std::string name;
    bool needs;
  };
  // The answer is not simply whether sanitizing would change the name. "con.txt", the
  // 204-character name and ".bashrc" would all come out different, yet they must answer false, or
  // names already stored would stop matching their files.
  const std::vector<Case> cases = {
      {"right-to-left override", "old\xE2\x80\xAEgpj.exe", true},
      {"line separator",
       "a\xE2\x80\xA8"
       "b.txt",
       true},
      {"control character", "a\tb.txt", true},
      {"slash", "dir/a.txt", true},
      {"empty", "", true},
      {"white space only", "   ", true},
      {"dots only", "...", true},
      {"plain", "report final.pdf", false},
      {"arabic", "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf", false},
      {"reserved device name", "con.txt", false},
      {"longer than the cap", repeated("x", 200) + ".pdf", false},
      {"hidden file stored earlier", ".bashrc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(needs_name_cleaning(c.name), c.needs);
  }
}

// Empty segments at the end are skipped, so "dir//" gives "dir". The segment is percent-decoded
// and then cleaned: "a%2Fb" becomes "a/b" and then "b", and "con.txt" gains its underscore. An
// escape that is malformed, or whose bytes are not UTF-8, leaves the text as written, as "%FF.bin"
// shows. A plus sign stays a plus, and the query and fragment play no part.
TEST(FilenameFromUrlPath, TakesTheLastNonEmptySegmentDecoded) {
  struct Case {
    std::string address;
    MaybeName expected;
  };
  const std::vector<Case> cases = {
      {"http://example.com/dir/file%20name.pdf", "file name.pdf"},
      {"http://example.com/dir/", "dir"},
      {"http://example.com/dir//", "dir"},
      {"http://example.com/", std::nullopt},
      {"http://example.com", std::nullopt},
      {"http://example.com/caf%C3%A9.txt", "caf\xC3\xA9.txt"},
      {"http://example.com/%FF.bin", "%FF.bin"},
      {"http://example.com/a%2Fb", "b"},
      {"http://example.com/a%5Cb.txt", "b.txt"},
      {"http://example.com/f.zip?name=other.txt#frag", "f.zip"},
      {"http://example.com/a%zz.txt", "a%zz.txt"},
      {"http://example.com/a+b.txt", "a+b.txt"},
      {"http://example.com/x/%2e%2e", std::nullopt},
      {"http://example.com/con.txt", "_con.txt"},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<Url> url = Url::parse(c.address);
    // An address that does not parse would leave nothing to dereference, and it would be a mistake
    // in the table, not a result of the rule under test.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(filename_from_url_path(*url), c.expected);
  }
}

// White space around the value goes first, then one pair of outer quotes, then the escapes inside.
// A lone quote, or a quote at one end only, is ordinary text and stays. In the third row the
// closing quote is taken as the end of the pair, which leaves a backslash with nothing to escape,
// and it is dropped.
TEST(UnquoteDispositionFilename, DropsQuotesAndEscapes) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"("a\"b")", R"(a"b)"},
      {R"("a\\b")", R"(a\b)"},
      {R"("abc\")", "abc"},
      {R"("")", ""},
      {R"(")", R"(")"},
      {R"("abc)", R"("abc)"},
      {R"(abc")", R"(abc")"},
      {" \t\"x y.pdf\"  ", "x y.pdf"},
      {"  plain.txt ", "plain.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(unquote_disposition_filename(c.value), c.expected);
  }
}

// An extended name wins wherever it stands, but only if it can be read: a charset other than
// UTF-8, US-ASCII or an empty one, bytes that are not UTF-8, or a missing quote mark make it count
// as absent. The search then goes on to a later extended name and finally to the plain one. Among
// plain names the first wins. A semicolon inside quotes does not end the parameter, and an empty
// value gives no name.
TEST(FilenameFromContentDisposition, PrefersTheExtendedNameAndReadsQuotedParts) {
  struct Case {
    std::string header;
    MaybeName expected;
  };
  const std::vector<Case> cases = {
      {R"(attachment; filename="a;b.pdf")", "a;b.pdf"},
      {R"(attachment; filename="a\";b.pdf")", R"(a";b.pdf)"},
      {"inline; FILENAME=x.pdf", "x.pdf"},
      {"attachment; filename=naive.txt; filename*=UTF-8''na%C3%AFve.txt", "na\xC3\xAFve.txt"},
      {"attachment; filename*=UTF-8''na%C3%AFve.txt; filename=naive.txt", "na\xC3\xAFve.txt"},
      {"attachment; filename*=ISO-8859-1''caf%E9.txt; filename=cafe.txt", "cafe.txt"},
      {"attachment; filename*=''x.pdf", "x.pdf"},
      {"attachment; filename*=us-ascii'en'x.pdf", "x.pdf"},
      {R"(attachment; filename*="utf-8''quoted%20name.pdf")", "quoted name.pdf"},
      {"attachment; filename*=UTF-8'x.pdf", std::nullopt},
      {"attachment; filename*=x.pdf", std::nullopt},
      {"attachment; filename=a.pdf; filename=b.pdf", "a.pdf"},
      {"attachment; filename*=bad''%FF; filename*=utf-8''ok.txt", "ok.txt"},
      {"attachment; filename*=utf-8''%FF; filename=plain.txt", "plain.txt"},
      {"attachment;  Filename*  =  utf-8''spaced.txt ", "spaced.txt"},
      {"attachment; size=10; creation-date=x", std::nullopt},
      {"attachment; filename=", std::nullopt},
      {"attachment", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(filename_from_content_disposition(c.header), c.expected);
  }
}

// A quoted value's backslashes are escapes, so a server's path unquotes to
// a name with leading dots: saved as it is, it was a hidden file.
TEST(SanitizeFilename, NamesAServerGivesNeverMakeAHiddenFile) {
  struct Case {
    std::string header;
    std::string saved;
  };
  // In the quoted path each backslash only escapes the character after it, so the header offers
  // "....evil.txt", with no separator left to cut at. Sanitizing must therefore drop the leading
  // dots itself. The last row decodes to dots with a space among them, so dots and white space
  // have to be removed as one mixed run.
  const std::vector<Case> cases = {
      {R"(attachment; filename="..\..\evil.txt")", "evil.txt"},
      {R"(attachment; filename="..\..\evil.txt")", "evil.txt"},
      {"attachment; filename=.profile", "profile"},
      {"attachment; filename*=UTF-8''..%2E.%20.hidden.sh", "hidden.sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const MaybeName offered = filename_from_content_disposition(c.header);
    // A header that offers nothing would make the dereference below undefined, so the test stops
    // here.
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(sanitize_filename(*offered), c.saved);
  }
}

// Any byte sequence, however broken, must give an answer without crashing,
// and a cleaned name must always be creatable on Linux.
TEST(FileNameRules, SurviveArbitraryBytes) {
  // The pieces are chosen to collide: separators, quotes, escapes, parameter names, whole
  // characters and broken sequences. Purely random bytes would seldom form something like
  // "filename*=utf-8''". The zero byte is built with a count because a literal "\0" would convert
  // to an empty string.
  const std::vector<std::string> fragments = {"/",
                                              "\\",
                                              ".",
                                              " ",
                                              "\t",
                                              "\"",
                                              ";",
                                              "=",
                                              "'",
                                              "%",
                                              "%2F",
                                              "%C3",
                                              "%A9",
                                              "%FF",
                                              "*",
                                              "?",
                                              std::string(1, '\0'),
                                              "a",
                                              "Z",
                                              "7",
                                              "con",
                                              "filename",
                                              "filename*=",
                                              "utf-8''",
                                              "\xC3\xA9",
                                              "\xE6\x97\xA5",
                                              "\xC2\xA0",
                                              "\xC2\x85",
                                              "\xE3\x80\x80",
                                              "\xF0\x9F\x98\x80",
                                              "\xC3",
                                              "\xFF",
                                              "\x80",
                                              "\xED\xA0\x80",
                                              "\xF4\x90\x80\x80",
                                              "\xE0\x80\xAF"};
  // The fixed seed repeats the same texts on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611);
  // The upper bound is inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 160);
  // The distribution is over int because the standard does not allow a char type here; the cast
  // happens where the byte is appended.
  std::uniform_int_distribution<int> byte(0, 255);

  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
      // Every fourth round, 1000 of the 4000, uses raw random bytes; the others join fragments. A
      // count of zero also tests the empty text.
      if (round % 4 == 0) {
        text += static_cast<char>(byte(random));
      } else {
        text += fragments[pick(random)];
      }
    }
    SCOPED_TRACE(::testing::PrintToString(text));

    const MaybeName name = sanitize_filename(text);
    if (name) {
      EXPECT_FALSE(name->empty());
      EXPECT_EQ(name->find('/'), std::string::npos);
      EXPECT_EQ(name->find('\0'), std::string::npos);
      EXPECT_LE(name->size(), kMaxFilenameBytes);
      EXPECT_NE(*name, ".");
      EXPECT_NE(*name, "..");
      // Only valid input promises valid output, since broken bytes are passed through. For valid
      // input this catches a length cut in the middle of a character.
      if (is_valid_utf8(text)) {
        EXPECT_TRUE(is_valid_utf8(*name));
      }
    }

    const NameParts parts = split_extension(text);
    if (parts.extension) {
      // Splitting may lose or change nothing: stem, dot and extension joined again must give the
      // exact input, broken bytes included.
      EXPECT_EQ(std::string(parts.stem) + "." + std::string(*parts.extension), text);
    } else {
      EXPECT_EQ(parts.stem, text);
    }

    const MaybeName offered = filename_from_content_disposition(text);
    if (offered) {
      // Only emptiness is checked, because an offered name is not yet cleaned and may still hold
      // slashes or leading dots.
      EXPECT_FALSE(offered->empty());
    }
    (void)unquote_disposition_filename(text);

    // Many of these texts may not form a valid address; such a round skips the path check, since
    // refusing to parse is an acceptable answer.
    if (const std::optional<Url> url = Url::parse("http://example.com/" + text)) {
      const MaybeName from_path = filename_from_url_path(*url);
      if (from_path) {
        EXPECT_LE(from_path->size(), kMaxFilenameBytes);
      }
    }
  }
}

}  // namespace
}  // namespace velmora
