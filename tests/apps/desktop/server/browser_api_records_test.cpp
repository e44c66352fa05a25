/*
 * Tests the readers that turn the JSON bodies of three browser routes into records. A large table
 * feeds raw bodies through read_for, which reduces the outcome to an HTTP status and the reader's
 * error text; further tests look at the values read, the length limit and the UUID messages. Error
 * texts name the path of the offending member and its line and column, and they are part of what
 * is checked. Malformed JSON gives 400, well-formed JSON that does not fit the record gives 422.
 */
#include "apps/desktop/server/browser_api_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A body read for a route: "ok", or the status and the text after the
// status line's own prefix.
struct BodyCase {
  // Also serves as the name of the generated test, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  int route;  // 0 show-dialog, 1 batch, 2 media
  std::string body;
  int status;        // 200: read
  std::string text;  // exact reader text, or a prefix when it ends in "*"
};

// Picks the reader by route, any number other than 0 and 1 meaning media, and keeps just the
// error. The readers return different record types, so the common part is the optional error: none
// gives 200 with an empty text, a syntax fault 400, any other fault 422.
std::pair<int, std::string> read_for(int route, const std::string& body) {
  std::optional<JsonBodyError> error;
  if (route == 0) {
    auto r = read_show_dialog_request(body);
    if (!r) error = r.error();
  } else if (route == 1) {
    auto r = read_show_batch_dialog_request(body);
    if (!r) error = r.error();
  } else {
    auto r = read_media_download_request(body);
    if (!r) error = r.error();
  }
  if (!error) return {200, ""};
  return {error->fault == JsonFault::syntax ? 400 : 422, error->text()};
}

// Deliberately incomplete: it ends after a comma inside the open media object. Each user adds at
// least the protocol and variants and closes both objects, so a row usually ends in "}}".
const std::string media_head =
    R"({"media":{"id":"m","page_url":"https://p.test/","master_url":"https://p.test/v.m3u8",)";

// "deep[0][0]...": the path down to the array that goes one level too deep.
std::string deep_path(int arrays) {
  std::string path = "deep";
  // With n nested arrays after "deep", the innermost one sits at "deep" followed by n - 1 indices.
  // The outer object counts as a level as well, so 127 arrays make 128 levels and pass; the 128th
  // array is level 129, found at deep_path(127).
  for (int i = 0; i < arrays; ++i) path += "[0]";
  return path;
}

class BodyCases : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyCases, StatusAndText) {
  const auto& c = GetParam();
  const auto [status, text] = read_for(c.route, c.body);
  EXPECT_EQ(status, c.status) << text;
  // The empty check comes first because back() on an empty string is undefined. A text shorter
  // than the expected prefix does not throw here: substr from 0 just returns what there is, and
  // the comparison fails.
  if (!c.text.empty() && c.text.back() == '*') {
    EXPECT_EQ(text.substr(0, c.text.size() - 1), c.text.substr(0, c.text.size() - 1));
  } else {
    EXPECT_EQ(text, c.text);
  }
}

// A syntax fault anywhere in the value outranks an earlier misfit: a number for "url" is 422, but
// the same body left unclosed is 400. Text after a complete object is ignored. Columns count from
// 1 within their line, so in {"url":5} the number is at column 8. The array form must list every
// member, nulls included: too few elements is 422, too many is 400. A width of 4294967296 is one
// past the largest u32, and 1920.0 is refused for being written as a fraction, while a duration
// takes either form.
INSTANTIATE_TEST_SUITE_P(
    Reader, BodyCases,
    ::testing::Values(
        BodyCase{"only_url", 0, R"({"url":""})", 200, ""},
        BodyCase{"extra_object_key", 0, R"({"url":"u","tab":{"a":[1,{}]}})", 200, ""},
        BodyCase{"text_after_value", 0, R"({"url":"u"} trailing {{{)", 200, ""},
        BodyCase{"duplicate", 0, R"({"url":"a","url":"b"})", 422,
                 "duplicate field `url` at line 1 column 17"},
        BodyCase{"duplicate_null", 0, R"({"referrer":null,"url":"a","referrer":"b"})", 422,
                 "duplicate field `referrer`*"},
        BodyCase{"null_body", 0, "null", 422,
                 "invalid type: null, expected struct ShowDialogRequest at line 1 column 4"},
        BodyCase{"number_body", 0, "5", 422, "invalid type: integer `5`, expected struct*"},
        BodyCase{"empty", 0, "", 400, "EOF while parsing a value at line 1 column 0"},
        BodyCase{"garbage", 0, "x", 400, "expected value at line 1 column 1"},
        BodyCase{"missing_url", 0, R"({"referrer":"r"})", 422, "missing field `url`*"},
        BodyCase{"url_null", 0, R"({"url":null})", 422,
                 "url: invalid type: null, expected a string*"},
        BodyCase{"url_number", 0, R"({"url":5})", 422,
                 "url: invalid type: integer `5`, expected a string at line 1 column 8"},
        BodyCase{"second_line_position", 0, "{\n  \"url\": 5\n}", 422,
                 "url: invalid type: integer `5`, expected a string at line 2 column 10"},
        BodyCase{"array_form", 0, R"(["u",null,null,null])", 200, ""},
        BodyCase{"array_short", 0, R"(["u"])", 422,
                 "invalid length 1, expected struct ShowDialogRequest with 4 elements*"},
        BodyCase{"array_long", 0, R"(["u",null,null,null,null])", 400, "trailing characters*"},
        BodyCase{"missing_quote", 0, R"({"url:"x"})", 400, "expected `:`*"},
        BodyCase{"unclosed", 0, R"({"url":"x")", 400, "EOF while parsing an object*"},
        BodyCase{"bad_escape", 0, R"({"url":"\q"})", 400, "url: invalid escape*"},
        BodyCase{"control_char", 0, "{\"url\":\"a\x01\"}", 400,
                 "url: control character (\\u0000-\\u001F) found while parsing a string*"},
        BodyCase{"bad_number_in_ignored", 0, R"({"url":"x","n":01})", 400, "n: invalid number*"},
        // Malformed JSON is a 400 even where a value that does not fit
        // comes first.
        BodyCase{"wrong_type_then_unclosed", 0, R"({"url":5,)", 400,
                 "EOF while parsing an object*"},
        BodyCase{"duplicate_then_bad_escape", 0, R"({"url":"a","url":"b","x":"\q"})", 400,
                 "x: invalid escape*"},
        BodyCase{"batch_number_then_garbage", 1, R"({"urls":["a",5]],)", 400,
                 "expected `,` or `}`*"},
        BodyCase{"wrong_type_then_too_deep", 0,
                 R"({"url":5,"deep":)" + std::string(128, '[') + std::string(128, ']') + "}", 400,
                 deep_path(127) + ": recursion limit exceeded*"},
        BodyCase{"depth_128_ok", 0,
                 R"({"url":"x","deep":)" + std::string(127, '[') + std::string(127, ']') + "}", 200,
                 ""},
        BodyCase{"depth_129_refused", 0,
                 R"({"url":"x","deep":)" + std::string(128, '[') + std::string(128, ']') + "}", 400,
                 deep_path(127) + ": recursion limit exceeded*"},
        BodyCase{"batch_empty", 1, R"({"urls":[]})", 200, ""},
        BodyCase{"batch_number", 1, R"({"urls":["a",5]})", 422,
                 "urls[1]: invalid type: integer `5`, expected a string*"},
        BodyCase{"batch_array_short", 1, R"([[]])", 422,
                 "invalid length 1, expected struct ShowBatchDialogRequest with 2 elements*"},
        // The links' cookies are read in the object form only: the
        // published two-member array form keeps its length.
        BodyCase{"batch_array_form", 1, R"([["a","b"],"r"])", 200, ""},
        BodyCase{"batch_array_three", 1, R"([["a","b"],"r",["c=1"]])", 400, "trailing characters*"},
        BodyCase{"batch_cookies", 1, R"({"urls":["a","b"],"cookies":["c=1",null]})", 200, ""},
        BodyCase{"batch_cookies_number", 1, R"({"urls":["a"],"cookies":["c=1",5]})", 422,
                 "cookies[1]: invalid type: integer `5`, expected a string*"},
        BodyCase{"batch_cookies_long", 1,
                 R"({"urls":["a"],"cookies":[")" + std::string(65537, 'c') + R"("]})", 422,
                 "cookies[0]: longer than 65536 bytes*"},
        BodyCase{"media_ok", 2, media_head + R"("protocol":"hls","variants":[]}})", 200, ""},
        BodyCase{"protocol_upper", 2, media_head + R"("protocol":"HLS","variants":[]}})", 422,
                 "media.protocol: unknown variant `HLS`, expected one of `direct`, `hls`, "
                 "`dash`*"},
        BodyCase{"protocol_map", 2, media_head + R"("protocol":{"hls":null},"variants":[]}})", 200,
                 ""},
        BodyCase{"missing_master", 2,
                 R"({"media":{"id":"m","page_url":"p","protocol":"hls","variants":[]}})", 422,
                 "media: missing field `master_url`*"},
        BodyCase{"variant_no_audio_only", 2,
                 media_head + R"("protocol":"direct","variants":[{"url":"u","label":"l"}]}})", 200,
                 ""},
        BodyCase{
            "variant_audio_only_null", 2,
            media_head +
                R"("protocol":"direct","variants":[{"url":"u","label":"l","audio_only":null}]}})",
            422, "media.variants[0].audio_only: invalid type: null, expected a boolean*"},
        BodyCase{
            "width_too_large", 2,
            media_head +
                R"("protocol":"direct","variants":[{"url":"u","label":"l","width":4294967296}]}})",
            422, "media.variants[0].width: invalid value: integer `4294967296`, expected u32*"},
        BodyCase{"width_fraction", 2,
                 media_head +
                     R"("protocol":"direct","variants":[{"url":"u","label":"l","width":1920.0}]}})",
                 422,
                 "media.variants[0].width: invalid type: floating point `1920.0`, expected u32*"},
        BodyCase{
            "width_negative", 2,
            media_head + R"("protocol":"direct","variants":[{"url":"u","label":"l","width":-1}]}})",
            422, "media.variants[0].width: invalid value: integer `-1`, expected u32*"},
        BodyCase{"variant_array_form", 2,
                 media_head + R"("protocol":"direct","variants":[["u","l",1,2,3,"c",true,4]]}})",
                 200, ""},
        BodyCase{"variant_array_short", 2,
                 media_head + R"("protocol":"direct","variants":[["u","l"]]}})", 422,
                 "media.variants[0]: invalid length 2, expected struct MediaVariant with 8 "
                 "elements*"},
        BodyCase{"duration_integer", 2,
                 media_head + R"("protocol":"hls","variants":[],"duration":42}})", 200, ""},
        BodyCase{"duration_fraction", 2,
                 media_head + R"("protocol":"hls","variants":[],"duration":41.5}})", 200, ""},
        BodyCase{"queue_id_bad", 2,
                 media_head + R"("protocol":"hls","variants":[]},"queue_id":"abc"})", 422,
                 "queue_id: UUID parsing failed: *"},
        BodyCase{
            "queue_id_forms", 2,
            media_head +
                R"("protocol":"hls","variants":[]},"queue_id":"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"})",
            200, ""},
        BodyCase{
            "queue_id_simple", 2,
            media_head +
                R"("protocol":"hls","variants":[]},"queue_id":"6ba7b8109dad11d180b400c04fd430c8"})",
            200, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserApiRecords, ValuesAreReadIntoTheirMembers) {
  // The media record is given in array form, so position alone names the members: page_title is
  // third, protocol fifth, variants sixth, duration ninth and referrer last of twelve. The outer
  // object shows that members may come in any order, as variant_index precedes media. The protocol
  // is written as a one-key map, which means the same as the plain string "dash".
  auto media = read_media_download_request(
      R"({"variant_index":1,"output_filename":"o","media":["i","p","T","m",{"dash":null},)"
      R"([{"url":"v","label":"l","audio_only":true,"estimated_size":18446744073709551615}],)"
      R"("video/mp4","f",1.5,"t","c","r"]})");
  ASSERT_TRUE(media.ok()) << media.error().text();
  EXPECT_EQ(media->variant_index, 1u);
  EXPECT_EQ(media->output_filename, "o");
  EXPECT_EQ(media->media.page_title, "T");
  EXPECT_EQ(media->media.protocol, MediaProtocol::dash);
  ASSERT_EQ(media->media.variants.size(), 1u);
  EXPECT_TRUE(media->media.variants[0].audio_only);
  // The largest 64-bit unsigned value, 2^64 - 1. A reader that went through a double would round
  // it, so this pins exact integer reading.
  EXPECT_EQ(media->media.variants[0].estimated_size, 18446744073709551615ull);
  EXPECT_EQ(media->media.duration, 1.5);
  EXPECT_EQ(media->media.referrer, "r");

  auto dialog = read_show_dialog_request(R"({"url":"a\u00e9\ud83d\ude00","cookies":null})");
  ASSERT_TRUE(dialog.ok());
  EXPECT_EQ(dialog->url, "a\xC3\xA9\xF0\x9F\x98\x80");
  // An explicit null reads the same as a missing member.
  EXPECT_FALSE(dialog->cookies.has_value());

  auto batch = read_show_batch_dialog_request(
      R"({"cookies":["s=1",null],"urls":["a","b","c"],"referrer":"r"})");
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  EXPECT_EQ(batch->referrer, "r");
  EXPECT_EQ(batch->cookies_of(0), "s=1");
  // Cookies pair with urls by index, and the list may be shorter: index 1 holds a null and index 2
  // lies past the end of the two entries, yet both answer with no value.
  EXPECT_EQ(batch->cookies_of(1), std::nullopt);
  EXPECT_EQ(batch->cookies_of(2), std::nullopt);
}

// Each address and each named text of a record is refused past 64 KiB,
// wherever it sits; exactly 64 KiB is still read.
TEST(BrowserApiRecords, LongTextsAreRefusedByMember) {
  const std::string at_limit(browser_api::browser_text_limit, 'a');
  const std::string over = at_limit + "a";
  // Places an already quoted value in one media member. The name "variant" stands for the address
  // of the first variant; any other name is appended after the variants array, with "v" as the
  // variant's address. For "cookies" the body thus ends in ],"cookies":<value>}}.
  auto media_with = [&](const std::string& member, const std::string& value) {
    return media_head + R"("protocol":"direct","variants":[{"url":)" +
           (member == "variant" ? value : "\"v\"") + R"(,"label":"l"}])" +
           (member == "variant" ? "" : ",\"" + member + "\":" + value) + "}}";
  };
  struct Case {
    int route;
    std::string path;  // the member named in the refusal
    // Builds a whole request body around a JSON string that comes with its quotes, so each case
    // differs only in where the long text sits.
    std::function<std::string(const std::string&)> body;
  };
  const std::vector<Case> cases{
      {0, "url", [](const std::string& v) { return R"({"url":)" + v + "}"; }},
      {0, "referrer", [](const std::string& v) { return R"({"url":"u","referrer":)" + v + "}"; }},
      {0, "filename", [](const std::string& v) { return R"({"url":"u","filename":)" + v + "}"; }},
      {0, "cookies", [](const std::string& v) { return R"({"url":"u","cookies":)" + v + "}"; }},
      {1, "urls[2]", [](const std::string& v) { return R"({"urls":["a","b",)" + v + "]}"; }},
      {1, "referrer", [](const std::string& v) { return R"({"urls":[],"referrer":)" + v + "}"; }},
      {2, "media.page_title", [&](const std::string& v) { return media_with("page_title", v); }},
      {2, "media.filename", [&](const std::string& v) { return media_with("filename", v); }},
      {2, "media.cookies", [&](const std::string& v) { return media_with("cookies", v); }},
      {2, "media.referrer", [&](const std::string& v) { return media_with("referrer", v); }},
      {2, "media.thumbnail", [&](const std::string& v) { return media_with("thumbnail", v); }},
      {2, "media.variants[0].url", [&](const std::string& v) { return media_with("variant", v); }},
      {2, "media.master_url",
       [](const std::string& v) {
         // Written out in full because media_head already contains a master_url, and a second one
         // would be refused as a duplicate before the length mattered. The page_url case below has
         // the same reason.
         return R"({"media":{"id":"m","page_url":"p","master_url":)" + v +
                R"(,"protocol":"hls","variants":[]}})";
       }},
      {2, "media.page_url",
       [](const std::string& v) {
         return R"({"media":{"id":"m","page_url":)" + v +
                R"(,"master_url":"m","protocol":"hls","variants":[]}})";
       }},
      {2, "output_filename",
       [&](const std::string& v) {
         // One brace closes media before this member, since output_filename belongs to the outer
         // request, not to the media record.
         return media_head + R"("protocol":"hls","variants":[]},"output_filename":)" + v + "}";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // 65536 bytes of text pass; the two quotes around them do not count. Together with the refusal
    // of 65537 below, this fixes the limit to the byte.
    EXPECT_EQ(read_for(c.route, c.body("\"" + at_limit + "\"")).first, 200);
    const auto [status, text] = read_for(c.route, c.body("\"" + over + "\""));
    EXPECT_EQ(status, 422);
    // The position differs from body to body, so it is cut off before comparing. If the text had
    // no " at line" part, find would return npos and the whole text would be compared.
    EXPECT_EQ(text.substr(0, text.find(" at line")), c.path + ": longer than 65536 bytes");
  }
}

TEST(BrowserApiRecords, UuidFailuresSayWhy) {
  EXPECT_EQ(uuid_parse_failure("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), std::nullopt);
  // Without hyphens the text is measured against the plain form of 32 hex digits.
  EXPECT_EQ(uuid_parse_failure("abc"),
            "invalid length: expected length 32 for simple format, found 3");
  // Length and grouping are right here, and just the final x is no hex digit. The first 18
  // characters are the fixed part of the message; what follows is left open.
  EXPECT_EQ(uuid_parse_failure("6ba7b810-9dad-11d1-80b4-00c04fd430cx").value().substr(0, 18),
            "invalid character:");
  // The hyphen before the last group is missing, so the fourth and fifth groups run together and
  // four are counted. The message speaks of groups and not of length, although the text is also
  // one character short.
  EXPECT_EQ(uuid_parse_failure("6ba7b810-9dad-11d1-80b400c04fd430c8"),
            "invalid group count: expected 5, found 4");
}

}  // namespace
}  // namespace velmora
