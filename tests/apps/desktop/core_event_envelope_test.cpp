/*
 * Checks how engine events are turned into what the page receives: an event name from
 * page_event_name and a JSON envelope with "type" and "payload" from core_event_envelope. The
 * first test compares the small variants with exact text, including rows whose optionals are
 * empty. The second sends a whole Download through the added and updated variants and compares the
 * record inside the envelope with download_to_json_value.
 */
#include "apps/desktop/host/core_event_envelope.hpp"

#include <string>

#include <gtest/gtest.h>

#include "types/json_reader.hpp"
#include "types/uuid.hpp"

namespace velmora {
namespace {

// Both results are dereferenced unchecked while the globals are initialised, so the literals must
// stay well-formed UUIDs.
const Uuid id = *parse_uuid("0f8c9a4e-1b2d-4c3e-9f10-aabbccddeeff");
const Uuid queue = *parse_uuid("00000000-0000-0000-0000-000000000000");

TEST(CoreEventEnvelope, EveryVariantHasItsPageEventAndGoldenText) {
  struct Case {
    CoreEvent event;
    std::string page_event;
    std::string text;
  };
  // Built with uuid_text, so rows using it do not fix how an id is written; the queue rows do,
  // since they spell out the hyphenated zeros.
  const std::string idt = uuid_text(id);
  // Keys are expected in byte order, not in the order of the struct's members:
  // DownloadProgress{id, 1024, 4096, 512, 6} reads downloaded 1024, eta 6, id, speed 512, total
  // 4096. An empty optional must appear as null rather than drop its key.
  const Case cases[] = {
      {events::DownloadProgress{id, 1024, 4096, 512, 6}, "download-progress",
       R"({"payload":{"downloaded":1024,"eta":6,"id":")" + idt +
           R"(","speed":512,"total":4096},"type":"DownloadProgress"})"},
      {events::DownloadProgress{id, 7, std::nullopt, 0, std::nullopt}, "download-progress",
       R"({"payload":{"downloaded":7,"eta":null,"id":")" + idt +
           R"(","speed":0,"total":null},"type":"DownloadProgress"})"},
      {events::SegmentProgress{id, 3, 99}, "segment-progress",
       R"({"payload":{"downloadId":")" + idt +
           R"(","downloaded":99,"segmentIndex":3},"type":"SegmentProgress"})"},
      {events::DownloadStatusChanged{id, DownloadStatus::Failed, std::string("HTTP error: 500")},
       "download-status",
       R"({"payload":{"error":"HTTP error: 500","id":")" + idt +
           R"(","status":"failed"},"type":"DownloadStatusChanged"})"},
      {events::DownloadStatusChanged{id, DownloadStatus::Paused, std::nullopt}, "download-status",
       R"({"payload":{"error":null,"id":")" + idt +
           R"(","status":"paused"},"type":"DownloadStatusChanged"})"},
      {events::DownloadRemoved{id}, "download-removed",
       R"({"payload":{"id":")" + idt + R"("},"type":"DownloadRemoved"})"},
      {events::QueueStarted{queue}, "queue-started",
       R"({"payload":{"id":"00000000-0000-0000-0000-000000000000"},"type":"QueueStarted"})"},
      {events::QueueCompleted{queue}, "queue-completed",
       R"({"payload":{"id":"00000000-0000-0000-0000-000000000000"},"type":"QueueCompleted"})"},
      {events::CredentialRequired{id, "files.test", "https://files.test/a", 401},
       "credential-required",
       R"({"payload":{"domain":"files.test","downloadId":")" + idt +
           R"(","statusCode":401,"url":"https://files.test/a"},"type":"CredentialRequired"})"},
      {events::Error{"Disk full", std::string("merge")}, "core-error",
       R"({"payload":{"context":"merge","message":"Disk full"},"type":"Error"})"},
      {events::Error{"Disk full", std::nullopt}, "core-error",
       R"({"payload":{"context":null,"message":"Disk full"},"type":"Error"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_event);
    EXPECT_EQ(page_event_name(c.event), c.page_event);
    // Compared as text, not as parsed JSON, so key order and spacing count too.
    EXPECT_EQ(json_text(core_event_envelope(c.event)), c.text);
  }
}

TEST(CoreEventEnvelope, AddedAndUpdatedCarryTheWholeRecordWithSortedKeys) {
  Download download = new_download("https://files.test/a.zip", "/tmp/d", queue);
  download.segments = {Segment{0, 0, 99, 50, false}, Segment{1, 100, 199, 100, true}};
  for (const CoreEvent& event :
       {CoreEvent(events::DownloadAdded{download}), CoreEvent(events::DownloadUpdated{download})}) {
    const auto envelope = core_event_envelope(event);
    // Nothing may stand beside "type" and "payload" at the top level.
    EXPECT_EQ(envelope.size(), 2u);
    const auto& record = envelope["payload"]["download"];
    // The expected value comes from the serializer itself: this shows that the envelope carries
    // its result unchanged, not that each field in it is right.
    EXPECT_EQ(record, download_to_json_value(download).value());
    EXPECT_EQ(record["segments"].size(), 2u);
    // Sorted keys: "cookies" ... "url" in byte order.
    const std::string text = json_text(record);
    // A left-hand key that is missing gives npos, the largest size, and so fails the comparison.
    EXPECT_LT(text.find("\"category_id\""), text.find("\"color\""));
    EXPECT_LT(text.find("\"size\""), text.find("\"speed_limit\""));
  }
  EXPECT_EQ(page_event_name(events::DownloadAdded{download}), "download-added");
  EXPECT_EQ(page_event_name(events::DownloadUpdated{download}), "download-updated");
}

}  // namespace
}  // namespace velmora
