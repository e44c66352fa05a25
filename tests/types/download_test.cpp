/*
 * Checks the download record and its JSON form in both directions. full_record supplies a filled
 * record that the tests write as ordered text or as a generic json value, alter, and read back
 * with read_download_text or read_download. Other tests pin the defaults of a new record, the
 * exact errors for bad input and the mapping between statuses and their names.
 */
#include "types/download.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Values are chosen so that a lost or swapped field shows when the record is compared after a
// round trip. The id of the queue is fixed, while the category id is new on each call, so two
// calls do not give equal records.
Download full_record() {
  Download d = new_download("https://example.com/files/archive.tar.gz", "/data/Downloads",
                            *parse_uuid("11111111-2222-4333-8444-555555555555"));
  d.final_url = "https://cdn.example.com/archive.tar.gz";
  d.size = 3000;
  d.downloaded = 1500;
  d.status = DownloadStatus::Failed;
  // The three segments cover a complete one, a part done one and one whose end is not known. Their
  // downloaded counts, 999, 501 and 0, add up to the 1500 of the record.
  d.segments = {{0, 0, 999, 999, true},
                {1, 1000, 1999, 501, false},
                {2, 2000, unknown_segment_end, 0, false}};
  d.category_id = new_uuid_v4();
  d.color = "#ff0000";
  d.error = "Network error: reset";
  // Zero is a set limit and must come back as 0, not as an empty optional.
  d.speed_limit = 0;
  d.created_at = UtcTime{seconds{1700000000} + milliseconds{120}};
  // The single nanosecond would be lost if the written time stopped at milliseconds, and the round
  // trip would then fail.
  d.completed_at = UtcTime{seconds{1700000100} + nanoseconds{1}};
  d.retry_count = 2;
  d.cookies = "a=b";
  return d;
}

// A failed check names a status and an id as text, not as raw bytes.
TEST(Download, StatusesAndIdsPrintAsTextInFailedChecks) {
  EXPECT_EQ(::testing::PrintToString(DownloadStatus::Paused), "Paused");
  EXPECT_EQ(::testing::PrintToString(DownloadStatus::Deleted), "Deleted");
  const auto id = parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  ASSERT_TRUE(id);
  EXPECT_EQ(::testing::PrintToString(*id), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(Download, NewRecordHasEveryKeyWithDefaults) {
  const Download d = new_download("https://example.com/files/archive.tar.gz", "/tmp", nil_uuid());
  EXPECT_EQ(d.filename, "archive.tar.gz");
  // With no slash to cut at, the whole text becomes the filename.
  EXPECT_EQ(new_download("no-slash-here", "/tmp", nil_uuid()).filename, "no-slash-here");
  // Equal arguments still give two different ids, as each record gets its own.
  EXPECT_NE(new_download("u", "/tmp", nil_uuid()).id, new_download("u", "/tmp", nil_uuid()).id);

  const json written = json::parse(serialize_download(d).value());
  // Fields without a value are written as null and not left out, so even a new record has all 18
  // keys.
  EXPECT_EQ(written.size(), 18u);
  EXPECT_EQ(written["status"], "pending");
  EXPECT_EQ(written["downloaded"], 0);
  EXPECT_EQ(written["retry_count"], 0);
  EXPECT_EQ(written["segments"], json::array());
  EXPECT_EQ(written["queue_id"], "00000000-0000-0000-0000-000000000000");
  for (const char* key : {"final_url", "size", "category_id", "color", "error", "speed_limit",
                          "completed_at", "cookies"}) {
    EXPECT_TRUE(written[key].is_null()) << key;
  }
}

TEST(Download, WritesKeysInDeclarationOrderOrSortedAndReadsBothBack) {
  const Download d = full_record();
  const std::string text = serialize_download(d).value();
  EXPECT_EQ(text.rfind("{\"id\":\"", 0), 0u);
  EXPECT_LT(text.find("\"url\""), text.find("\"final_url\""));
  EXPECT_LT(text.find("\"created_at\""), text.find("\"cookies\""));
  // The unknown end is written as the largest u64, 18446744073709551615. It has to stay an
  // integer: a double cannot hold it exactly.
  EXPECT_NE(text.find(R"({"index":2,"start":2000,"end":18446744073709551615,"downloaded":0,)"
                      R"("complete":false})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("created_at":"2023-11-14T22:13:20.120Z")"), std::string::npos);

  const json generic = download_to_json_value(d).value();
  // The generic json type keeps its keys sorted, so category_id comes first here while the text
  // form starts with id. Comparing the two as json values ignores that order.
  EXPECT_EQ(generic.begin().key(), "category_id");
  EXPECT_EQ(json::parse(text), generic);

  EXPECT_EQ(read_download_text(text).value(), d);
  EXPECT_EQ(read_download(generic).value(), d);
}

// The page a download was handed over from stays in the store: the page's
// records and the browser API's /api/downloads keep their 18 keys.
// A stream kept without its sound says why, after the 18 keys; every other
// record writes exactly those, and a record from a peer that knows nothing
// of the key reads as one with nothing left out.
TEST(Download, ASoundLeftOutIsWrittenOnlyWhenThereIsOne) {
  Download d = full_record();
  d.saved_without_sound = kSoundNoFfmpeg;
  const std::string text = serialize_download(d).value();
  const json written = json::parse(text);
  EXPECT_EQ(written.size(), 19u);
  EXPECT_EQ(written["saved_without_sound"], "no_ffmpeg");
  EXPECT_GT(text.find("\"saved_without_sound\""), text.find("\"cookies\""));
  EXPECT_EQ(read_download_text(text).value(), d);
  EXPECT_EQ(read_download(download_to_json_value(d).value()).value(), d);

  // Once the reason is cleared the key disappears altogether, unlike the other optional fields,
  // which are written as null.
  d.saved_without_sound.reset();
  EXPECT_FALSE(download_to_json_value(d).value().contains("saved_without_sound"));
  EXPECT_FALSE(read_download_text(serialize_download(d).value()).value().saved_without_sound);
}

// The referrer is set on the record, yet neither form has its key or its text, and the count stays
// at 18. A record read back from JSON therefore has no referrer, so a round trip does not preserve
// it.
TEST(Download, TheReferrerStaysOutOfTheJsonForm) {
  Download d = full_record();
  d.referrer = "https://shop.example/item?id=7";
  const std::string text = serialize_download(d).value();
  EXPECT_EQ(json::parse(text).size(), 18u);
  EXPECT_EQ(text.find("shop.example"), std::string::npos) << text;
  EXPECT_FALSE(download_to_json_value(d).value().contains("referrer"));
  EXPECT_FALSE(read_download_text(text).value().referrer.has_value());
}

TEST(Download, RefusesToWriteADestinationThatIsNotUtf8) {
  Download d = full_record();
  // The byte 0xFF occurs in no valid UTF-8 text. Both writers must report it as an error instead
  // of writing a path that differs from the real one.
  d.destination = std::filesystem::path("/data/\xff");
  EXPECT_EQ(serialize_download(d).error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(download_to_json_value(d).error().message, "path contains invalid UTF-8 characters");
}

// Each row applies one change to a copy of a good record, so a refusal can only come from that
// change. A "*" row asks for a refusal without fixing its wording.
TEST(Download, ReadsOptionalKeysAndRefusesBadRecords) {
  const json base = download_to_json_value(full_record()).value();
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* error;  // nullptr: read
  };
  // The time with offset +02:00 is the same instant as 22:13:20.120Z the day before. The segment
  // index 4294967296 is one more than a u32 can hold.
  const Case cases[] = {
      {"retry_count missing", [](json& j) { j.erase("retry_count"); }, nullptr},
      {"final_url null", [](json& j) { j["final_url"] = nullptr; }, nullptr},
      {"final_url missing", [](json& j) { j.erase("final_url"); }, nullptr},
      {"unknown key",
       [](json& j) {
         j["extra"] = {1, 2};
       },
       nullptr},
      {"other offset", [](json& j) { j["created_at"] = "2023-11-15T00:13:20.12+02:00"; }, nullptr},
      {"segments missing", [](json& j) { j.erase("segments"); }, "missing field `segments`"},
      {"first missing in declaration order",
       [](json& j) {
         // queue_id is erased too, but the error names url, which comes earlier in the declaration
         // order. The order of erasing does not matter.
         j.erase("queue_id");
         j.erase("url");
       },
       "missing field `url`"},
      {"capitalised status", [](json& j) { j["status"] = "Paused"; },
       "unknown variant `Paused`, expected one of `pending`, `downloading`, `paused`, "
       "`completed`, `failed`, `queued`, `cancelled`, `deleted`"},
      {"retry_count null", [](json& j) { j["retry_count"] = nullptr; },
       "invalid type: null, expected u32"},
      {"negative size", [](json& j) { j["size"] = -1; },
       "invalid value: integer `-1`, expected u64"},
      {"bad uuid", [](json& j) { j["id"] = "nope"; },
       "invalid value: string \"nope\", expected a UUID string"},
      {"bad time", [](json& j) { j["created_at"] = "yesterday"; }, "*"},
      {"segment index too big", [](json& j) { j["segments"][0]["index"] = 4294967296u; }, "*"},
      {"segment key missing", [](json& j) { j["segments"][1].erase("complete"); },
       "missing field `complete`"},
      {"not an object", [](json& j) { j = json::array(); },
       "invalid type: sequence, expected struct Download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for every row keeps one change from reaching the next.
    json value = base;
    c.change(value);
    const auto read = read_download(value);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << read.error().message;
    } else {
      ASSERT_FALSE(read.ok());
      if (std::string(c.error) != "*") {
        EXPECT_EQ(read.error().message, c.error);
      }
    }
  }
  // The base record has a count of 2, so reading 0 shows that the default was used.
  json no_retry = base;
  no_retry.erase("retry_count");
  EXPECT_EQ(read_download(no_retry).value().retry_count, 0u);
}

TEST(Download, RefusesARepeatedKeyInText) {
  const std::string text = serialize_download(full_record()).value();
  // substr(1) drops the opening brace, which gives {"url":"x","id":... with the record's own url
  // further on. Only the text reader can notice this, because a parsed json object holds a key
  // once.
  const std::string twice = "{\"url\":\"x\"," + text.substr(1);
  EXPECT_EQ(read_download_text(twice).error().message, "duplicate field `url`");
}

TEST(DownloadStatus, NamesAndTextsRoundTrip) {
  // The cast needs the statuses to be numbered 0 to 7 without gaps. A new status is not covered
  // until this bound is raised.
  for (int i = 0; i < 8; ++i) {
    const auto status = static_cast<DownloadStatus>(i);
    const std::string name = download_status_name(status);
    std::string lower = name;
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(download_status_text(status), lower);
    EXPECT_EQ(download_status_to_json_value(status), lower);
    EXPECT_EQ(parse_download_status(lower), status);
    EXPECT_EQ(deserialize_download_status(json(lower)).value(), status);
    // The capitalised name is for display and must not parse: "paused" is a status, "Paused" is
    // not.
    EXPECT_FALSE(parse_download_status(name).has_value());
  }
}

TEST(Download, CloneIsIndependent) {
  const Download source = full_record();
  Download copy = clone_download(source);
  EXPECT_EQ(copy, source);
  // The edits cover a change inside a segment, a removed segment and a cleared optional. If the
  // copy shared its segments, the source would show 1000 in place of 501, or two segments in place
  // of three.
  copy.segments[1].downloaded = 1000;
  copy.segments.pop_back();
  copy.error.reset();
  EXPECT_EQ(source.segments.size(), 3u);
  EXPECT_EQ(source.segments[1].downloaded, 501u);
  EXPECT_TRUE(source.error.has_value());
}

}  // namespace
}  // namespace velmora
