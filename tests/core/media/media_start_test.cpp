// The restart road of a streaming download when its stored record cannot be
// read.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "core/media/media_start.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

class MediaStartTest : public MediaFixture {
 protected:
  int stored_rows() {
    auto connection = core().download_manager->pool()->acquire();
    EXPECT_TRUE(connection.ok());
    return connection.ok() ? connection->db().execAndGet("SELECT COUNT(*) FROM downloads").getInt()
                           : -1;
  }
};

// A load that fails says nothing about whether the record exists: taking it
// for absent would store a second record of the same stream.
TEST_F(MediaStartTest, ARecordThatCannotBeLoadedIsReportedNotDuplicated) {
  const std::string url = serve_synthetic_stream(2);
  auto queued = start(url, MediaProtocol::hls, "Broken", false);
  ASSERT_TRUE(queued.ok());
  {
    auto connection = core().download_manager->pool()->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec("UPDATE downloads SET created_at = 'not a time' WHERE id = '" +
                          uuid_text(queued->id) + "'");
  }
  ASSERT_EQ(stored_rows(), 1);
  events_->clear();

  MediaStartRequest request;
  request.master_url = url;
  request.existing_id = queued->id;
  const auto restarted = start_media_download(core().media_engine(), std::move(request));

  EXPECT_EQ(stored_rows(), 1);
  ASSERT_FALSE(restarted.ok());
  EXPECT_NE(core_error_message(restarted.error()).find("created_at"), std::string::npos)
      << core_error_message(restarted.error());
  EXPECT_FALSE(events_->index_of(
      [](const CoreEvent& event) { return std::holds_alternative<events::DownloadAdded>(event); }));
  EXPECT_FALSE(core().media_jobs->contains(queued->id));
  EXPECT_TRUE(server_.requests_to("/s/seg0.ts").empty());
}

// A folder that cannot take the file fails the start before the playlist
// is even asked for.
TEST_F(MediaStartTest, AnUnwritableFolderFailsTheStartBeforeAnyRequest) {
  const std::string url = serve_synthetic_stream(2);
  const std::filesystem::path blocker = root_ / "plain-file";
  std::ofstream(blocker) << "x";
  const std::filesystem::path folder = blocker / "sub";
  Settings settings = core().current_settings();
  settings.default_download_path = folder.string();
  ASSERT_TRUE(core().apply_settings(settings).ok());

  const auto started = start(url);

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(core_error_message(started.error()), "Invalid operation: Cannot write to the folder " +
                                                     folder.string() + ": " + blocker.string() +
                                                     " is a file, not a folder");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(stored_rows(), 0);
}

// A DASH stream as ffmpeg's dash muxer writes it without a timeline: a
// 480p video and an audio Representation whose templates pad their
// numbers. It runs: its first segment is asked for, it completes as an MP4,
// and every line it logs names DASH.
TEST_F(MediaStartTest, AnFfmpegMadeDashStreamRunsAndItsLinesNameDash) {
  const std::filesystem::path folder = root_ / "dash";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(run_command(
      "cd '" + folder.string() +
      "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=854x480:rate=25 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 2 -map 0:v -map 1:a -c:v libx264 -preset "
      "ultrafast -g 25 -c:a aac -f dash -seg_duration 1 -use_timeline 0 stream.mpd"));
  serve_folder(folder, "/dash/");

  const auto started = start(server_.url("/dash/stream.mpd"), MediaProtocol::dash, "Harbour");

  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_FALSE(server_.requests_to("/dash/chunk-stream0-00001.m4s").empty());
  EXPECT_TRUE(logs_.contains("[DASH] 1 variants, chose: 480p")) << logs_.dump();
  EXPECT_TRUE(logs_.contains("[DASH] 3 segments to download")) << logs_.dump();
  EXPECT_TRUE(logs_.contains("DASH download complete: ")) << logs_.dump();
  EXPECT_FALSE(logs_.contains("HLS")) << logs_.dump();
  const auto stored = core().download_manager->pool()->get_download(started->id);
  ASSERT_TRUE(stored.ok() && stored.value());
  EXPECT_EQ(stored.value()->filename, "Harbour [480p].mp4");
}

// A manifest server that accepts the request and never answers: the start
// fails with a message naming the address within its limit, and leaves no
// record behind, instead of holding the page's command for minutes.
TEST_F(MediaStartTest, AManifestThatNeverAnswersFailsTheStartWithinItsLimit) {
  server_.serve("/held/stream.mpd",
                {.body = Body::text("<MPD/>"), .hold_headers = HeaderHold{.duration = {}}});
  MediaStartRequest request;
  request.master_url = server_.url("/held/stream.mpd");
  request.protocol = MediaProtocol::dash;
  request.answer_limit = std::chrono::milliseconds(300);

  const auto started = start_media_download(core().media_engine(), std::move(request));

  server_.release_stalls();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(core_error_message(started.error()),
            "Network error: No answer within 0.3 s from " + server_.url("/held/stream.mpd"));
  EXPECT_EQ(stored_rows(), 0);
}

// The page proposes ".mp4" for a stream, the MP4 the remux makes; without
// ffmpeg the joined MPEG-TS is kept, and is named ".ts", not ".mp4".
class MediaStartWithoutFfmpeg : public NoFfmpegMediaFixture {};

TEST_F(MediaStartWithoutFfmpeg, AnHlsStreamKeptWithoutRemuxIsNeverNamedMp4) {
  const std::string url = serve_synthetic_stream(2);
  MediaStartRequest request;
  request.master_url = url;
  request.filename = "Harbour at dusk.mp4";
  const auto started = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  EXPECT_EQ(started->filename, "Harbour at dusk.mp4");
  ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed));
  const auto stored = core().download_manager->pool()->get_download(started->id);
  ASSERT_TRUE(stored.ok() && stored.value());
  EXPECT_EQ(stored.value()->filename, "Harbour at dusk.ts");
  EXPECT_EQ(read_file(destination() / "Harbour at dusk.ts"), synthetic_bytes(2));
  EXPECT_FALSE(std::filesystem::exists(destination() / "Harbour at dusk.mp4"));
}

}  // namespace
}  // namespace velmora::testkit
