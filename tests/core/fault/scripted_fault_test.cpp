// The engine against servers that misbehave mid-transfer. Whatever a server
// does, a download ends Completed with exactly the served bytes, or Failed
// (or Paused) with an error it can show: never Completed with other bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "core/core.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/test_body.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

constexpr std::uint64_t kBodySize = 3'000'000;

enum class Expect {
  completes,  // the fault is one a downloader recovers from
  ends,       // completing or failing are both sound; lying is not
};

bool is_final(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed ||
         status == DownloadStatus::Paused;
}

class ScriptedFaultTest : public CoreFixture {
 protected:
  Core& start_with(std::uint32_t segments) { return start_retrying_core(segments); }

  // Waits for the download's end and returns the status it ended in.
  DownloadStatus wait_end(const Uuid& id) {
    std::optional<DownloadStatus> ended;
    const bool seen = events_->wait_for([&](const CoreEvent& event) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      if (changed == nullptr || changed->id != id || !is_final(changed->status)) return false;
      ended = changed->status;
      return true;
    });
    EXPECT_TRUE(seen) << "no end within the limit\n" << logs_.dump();
    EXPECT_TRUE(wait_thread_end(id));
    return ended.value_or(DownloadStatus::Downloading);
  }

  // The one property every fault must keep.
  void expect_sound_end(const Uuid& id, const Body& served, Expect expect) {
    const DownloadStatus status = wait_end(id);
    const Download record = stored(id);
    if (record.status == DownloadStatus::Completed) {
      EXPECT_EQ(file_sha256_hex(record.destination / record.filename), served.sha256_hex())
          << "completed with bytes the server never served";
      EXPECT_EQ(record.size, served.size());
      EXPECT_EQ(record.downloaded, served.size());
    } else {
      EXPECT_EQ(expect, Expect::ends)
          << "gave up on a fault it should ride out: " << record.error.value_or("(no error)")
          << "\n"
          << logs_.dump();
      EXPECT_TRUE(record.status == DownloadStatus::Failed ||
                  record.status == DownloadStatus::Paused)
          << download_status_name(record.status);
      if (record.status == DownloadStatus::Failed) {
        EXPECT_TRUE(record.error && !record.error->empty()) << "a failure without a reason";
      }
    }
    EXPECT_EQ(status, record.status);
  }
};

struct FaultCase {
  const char* name;
  std::uint32_t segments;
  Expect expect;
  void (*script)(Resource&);
};

TEST_F(ScriptedFaultTest, EveryFaultEndsWithTheServedBytesOrAnError) {
  const std::vector<FaultCase> cases = {
      {"close mid-body, once", 4, Expect::completes,
       [](Resource& r) { r.drop = Drop{.after_bytes = 200'000, .attempts = 1}; }},
      {"reset mid-body, twice", 4, Expect::completes,
       [](Resource& r) { r.drop = Drop{.after_bytes = 100'000, .attempts = 2, .reset = true}; }},
      // A reset is waited out by one segment too; it goes on from its part.
      {"reset mid-body, single stream", 1, Expect::completes,
       [](Resource& r) { r.drop = Drop{.after_bytes = 500'000, .attempts = 1, .reset = true}; }},
      {"reset mid-body, single stream without ranges", 1, Expect::completes,
       [](Resource& r) {
         r.ranges = RangeSupport::ignored;
         r.accept_ranges = std::nullopt;
         r.drop = Drop{.after_bytes = 500'000, .attempts = 1, .reset = true};
       }},
      {"short body under a longer Content-Length", 4, Expect::ends,
       [](Resource& r) { r.lies.content_length = kBodySize + 1'000; }},
      // Announced but not served: the download falls back to one stream.
      {"Range ignored", 4, Expect::completes,
       [](Resource& r) { r.ranges = RangeSupport::ignored; }},
      {"Range ignored, no Accept-Ranges", 4, Expect::completes,
       [](Resource& r) {
         r.ranges = RangeSupport::ignored;
         r.accept_ranges = std::nullopt;
       }},
      {"Content-Range starting elsewhere", 4, Expect::ends,
       [](Resource& r) { r.lies.range_start = 0; }},
      {"Content-Range with another total", 4, Expect::ends,
       [](Resource& r) { r.lies.range_total = std::to_string(kBodySize * 2); }},
      {"unknown total in Content-Range", 4, Expect::completes,
       [](Resource& r) { r.ranges = RangeSupport::honoured_unknown_total; }},
      {"503 for the first three segment requests", 4, Expect::completes,
       [](Resource& r) { r.answers = {StatusAnswer{.status = 503, .method = "GET", .times = 3}}; }},
      // The size probe and the one segment wait a busy server out as well.
      {"503 for the first three requests, single stream", 1, Expect::completes,
       [](Resource& r) { r.answers = {StatusAnswer{.status = 503, .times = 3}}; }},
      {"503 storm", 4, Expect::ends,
       [](Resource& r) { r.answers = {StatusAnswer{.status = 503}}; }},
      {"stall mid-body", 4, Expect::completes,
       [](Resource& r) {
         r.stall = Stall{
             .after_bytes = 300'000, .duration = std::chrono::milliseconds(1500), .attempts = 1};
       }},
      {"close-delimited body", 2, Expect::completes,
       [](Resource& r) { r.framing = Framing::close_delimited; }},
      // Validators that differ between requests for the same bytes.
      {"an ETag per answer", 8, Expect::completes,
       [](Resource& r) { r.varying_validator = VaryingValidator::etag_per_answer; }},
      {"Last-Modified now", 8, Expect::completes,
       [](Resource& r) { r.varying_validator = VaryingValidator::last_modified_now; }},
  };

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FaultCase& c = cases[i];
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    logs_.clear();
    const Body body = Body::generated(kBodySize, 100 + i);
    Resource resource{.body = body};
    c.script(resource);
    const std::string path = "/fault-" + std::to_string(i) + ".bin";
    server_.serve(path, resource);
    Core& core = start_with(c.segments);

    auto added = core.add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                   std::nullopt, true);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    expect_sound_end(added->id, body, c.expect);
  }
}

// A file replaced on the server while the download was paused: the result
// is the new file whole, or a failure; never the old head on the new tail.
class ChangedFileTest : public ScriptedFaultTest {
 protected:
  static constexpr std::uint64_t kStallAt = 400'000;  // in each of four segments

  void replace_while_paused(const std::string& path, std::uint64_t new_size) {
    const Body before = Body::generated(kBodySize, 7);
    server_.serve(
        path, {.body = before,
               .headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 14 Dec 2026 06:00:00 GMT"}},
               .stall = Stall{.after_bytes = kStallAt}});
    Core& core = start_with(4);
    const std::size_t stalls_before = server_.stalls_begun();
    auto added = core.add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                   std::nullopt, true);
    ASSERT_TRUE(added.ok());
    const Uuid id = added->id;
    // Every segment holds part of the old file: the server has sent it and
    // the engine has written it.
    ASSERT_TRUE(server_.wait_for_stalls(stalls_before + 4));
    ASSERT_TRUE(events_->wait_for([&](const CoreEvent& event) {
      const auto* progress = std::get_if<events::DownloadProgress>(&event);
      return progress != nullptr && progress->id == id && progress->downloaded == 4 * kStallAt;
    })) << logs_.dump();
    ASSERT_TRUE(core.pause_download(id).ok());
    ASSERT_TRUE(wait_thread_end(id));
    server_.release_stalls();
    const Download paused = stored(id);
    ASSERT_EQ(paused.status, DownloadStatus::Paused);
    std::uint64_t on_disk = 0;
    for (const Segment& segment : paused.segments) on_disk += segment.downloaded;
    ASSERT_GT(on_disk, 0u);
    ASSERT_LT(on_disk, before.size());

    const Body after = Body::generated(new_size, 8);
    server_.serve(path, {.body = after,
                         .headers = {{"ETag", "\"v2\""},
                                     {"Last-Modified", "Mon, 14 Dec 2026 07:00:00 GMT"}}});
    events_->clear();
    ASSERT_TRUE(core.resume_download(id).ok());
    expect_sound_end(id, after, Expect::ends);
    if (stored(id).status != DownloadStatus::Failed) return;

    // The failure said that a retry starts the file again: it must, and
    // bring exactly the new file.
    ASSERT_TRUE(wait_thread_end(id));
    events_->clear();
    ASSERT_TRUE(core.resume_download(id).ok());
    expect_sound_end(id, after, Expect::completes);
    EXPECT_EQ(stored(id).status, DownloadStatus::Completed) << logs_.dump();
  }
};

TEST_F(ChangedFileTest, AGrownOrShrunkFileIsNeverSpliced) {
  for (const std::uint64_t new_size : {kBodySize + 500'000, kBodySize - 500'000}) {
    SCOPED_TRACE(new_size);
    TearDown();
    SetUp();
    replace_while_paused("/changing-" + std::to_string(new_size) + ".bin", new_size);
  }
}

// Only the validator tells this change apart: the size, the ranges and the
// totals all look as before.
TEST_F(ChangedFileTest, ASameSizeFileWithANewValidatorIsNeverSpliced) {
  replace_while_paused("/changing-same.bin", kBodySize);
}

}  // namespace
}  // namespace velmora::testkit
