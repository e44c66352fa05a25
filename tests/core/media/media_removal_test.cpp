// A stream's segments sit in a folder of their own in the download folder
// (".velmora_downloader_hls_<id>"). Removing the download removes it, as the
// remove dialog says the parts go: whether the stream was cancelled first
// (from the browser's popup, say) or is removed while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/media/media_fetch.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MediaRemovalTest : public MediaFixture {
 protected:
  void TearDown() override {
    server_.release_stalls();
    MediaFixture::TearDown();
  }
};

TEST_F(MediaRemovalTest, RemovingAStreamRemovesItsSegmentsFolder) {
  // The first segment arrives; the others are held, so the stream stops
  // with a segment on disk.
  const std::string url = serve_synthetic_stream(3);
  for (const char* held : {"/s/seg1.ts", "/s/seg2.ts"}) {
    server_.serve(held, {.body = Body::generated(1000, 9), .hold_headers = HeaderHold{}});
  }
  for (const bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "cancelled, then removed" : "removed while it runs");
    const auto started = start(url);
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    const Uuid id = started->id;
    const std::filesystem::path first = scratch_of(id) / segment_file_name(0);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(first); })) << logs_.dump();
    if (cancel_first) {
      ASSERT_TRUE(core().cancel_download(id).ok());
      ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Cancelled));
      // A cancel keeps the segments for a retry, as a transfer keeps its
      // parts, until the download is removed.
      EXPECT_TRUE(std::filesystem::exists(first));
    }

    ASSERT_TRUE(core().delete_download(id, false).ok());

    EXPECT_FALSE(std::filesystem::exists(scratch_of(id)));
    EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
      const auto* removed = std::get_if<events::DownloadRemoved>(&event);
      return removed != nullptr && removed->id == id;
    }));
  }
}

}  // namespace
}  // namespace velmora::testkit
