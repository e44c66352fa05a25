// The segment phase and the outcome of a streaming download on synthetic
// streams: parallelism, retries, resume from the scratch folder, pause and
// cancel, and the remux through a stand-in ffmpeg.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/media/media_start.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "tests/core/media/media_test_fixture.hpp"
#include "tests/support/test_proxy.hpp"

namespace velmora::testkit {
namespace {

class MediaSegmentsTest : public NoFfmpegMediaFixture {
 protected:
  // A stand-in ffmpeg that records its arguments one per line and writes
  // "fake mp4" to its last argument, then exits with `code`.
  std::filesystem::path install_fake_ffmpeg(int code = 0) {
    const std::filesystem::path args = root_ / "ffmpeg-args";
    const std::filesystem::path script = bin_dir() / "ffmpeg";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() +
                           "'\nfor last; do :; done\nprintf 'fake mp4' > \"$last\"\nexit " +
                           std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
    return args;
  }

  std::vector<std::string> lines(const std::filesystem::path& file) {
    std::vector<std::string> found;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  }

  // A master playlist at "/master.m3u8" whose one variant, the media
  // playlist `picture`, takes its sound from a separate rendition of
  // `count` generated segments "/a/<i>.ts" of `size` bytes; answers the
  // master's address.
  std::string serve_with_separate_audio(const std::string& picture, std::size_t count,
                                        std::uint64_t size) {
    std::string sound = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (std::size_t i = 0; i < count; ++i) {
      server_.serve("/a/" + std::to_string(i) + ".ts", {.body = Body::generated(size, 50 + i)});
      sound += "#EXTINF:1.0,\n" + std::to_string(i) + ".ts\n";
    }
    server_.serve("/a/index.m3u8", {.body = Body::text(sound + "#EXT-X-ENDLIST\n")});
    server_.serve("/master.m3u8",
                  {.body = Body::text("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"s\","
                                      "DEFAULT=YES,URI=\"a/index.m3u8\"\n#EXT-X-STREAM-INF:"
                                      "BANDWIDTH=1,RESOLUTION=2x2,AUDIO=\"s\"\n" +
                                      picture + "\n")});
    return server_.url("/master.m3u8");
  }

  Download start_and_wait(const std::string& url, DownloadStatus status,
                          std::optional<std::string> filename = std::nullopt) {
    MediaStartRequest request;
    request.master_url = url;
    request.filename = std::move(filename);
    auto started = start_media_download(core().media_engine(), std::move(request));
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : core_error_message(started.error()));
    if (!started.ok()) return {};
    EXPECT_TRUE(events_->wait_for_status(started->id, status)) << logs_.dump();
    return stored(started->id);
  }
};

TEST_F(MediaSegmentsTest, FetchesAtMostEightSegmentsAtOnceAndJoinsThemInOrder) {
  const std::string url = serve_synthetic_stream(24);
  for (std::size_t i = 0; i < 24; ++i) {
    server_.modify("/s/seg" + std::to_string(i) + ".ts",
                   [](Resource& resource) { resource.bytes_per_second = 4000; });
  }
  const Download record = start_and_wait(url, DownloadStatus::Completed);
  EXPECT_LE(server_.max_concurrent_requests(), 8u);
  EXPECT_GT(server_.max_concurrent_requests(), 1u);
  EXPECT_EQ(read_file(destination() / record.filename), synthetic_bytes(24));
  EXPECT_EQ(record.size, 24'000u);
}

TEST_F(MediaSegmentsTest, AResumedRunFetchesOnlyTheMissingSegments) {
  const std::string url = serve_synthetic_stream(4);
  MediaStartRequest request;
  request.master_url = url;
  request.start_now = false;
  auto queued = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(queued.ok());
  const Uuid id = queued->id;

  std::filesystem::create_directories(scratch_of(id));
  write_file(scratch_of(id) / "seg_000000.ts", Body::generated(1000, 1).bytes());
  write_file(scratch_of(id) / "seg_000002.ts", Body::generated(1000, 3).bytes());
  // A part file left by a crash is not a finished segment: it goes on from
  // its end.
  write_file(scratch_of(id) / "seg_000001.ts.part",
             Body::generated(1000, 2).bytes().substr(0, 400));

  ASSERT_TRUE(core().resume_download(id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_TRUE(server_.requests_to("/s/seg0.ts").empty());
  EXPECT_TRUE(server_.requests_to("/s/seg2.ts").empty());
  ASSERT_EQ(server_.requests_to("/s/seg1.ts").size(), 1u);
  EXPECT_EQ(server_.requests_to("/s/seg1.ts")[0].header("Range"), "bytes=400-");
  EXPECT_EQ(server_.requests_to("/s/seg3.ts").size(), 1u);
  EXPECT_EQ(read_file(destination() / stored(id).filename), synthetic_bytes(4));
  EXPECT_FALSE(std::filesystem::exists(scratch_of(id)));
}

TEST_F(MediaSegmentsTest, ASegmentFailingThreeTimesFailsTheDownloadAndKeepsTheScratchFolder) {
  const std::string url = serve_synthetic_stream(3);
  server_.serve("/s/seg1.ts", {.answers = {StatusAnswer{.status = 404}}});
  const Download record = start_and_wait(url, DownloadStatus::Failed);

  EXPECT_EQ(server_.requests_to("/s/seg1.ts").size(), 3u);
  EXPECT_TRUE(logs_.contains_in_order({"[HLS] Segment 2/3 attempt 1 failed, retrying in 500ms",
                                       "[HLS] Segment 2/3 attempt 2 failed, retrying in 1s"}));
  EXPECT_EQ(record.error, "Unknown error: HTTP 404 for segment 2/3");
  EXPECT_TRUE(logs_.contains("HLS download failed: Unknown error: HTTP 404 for segment 2/3"));
  EXPECT_TRUE(std::filesystem::exists(scratch_of(record.id)));
  EXPECT_TRUE(part_files(record.id).empty());
}

TEST_F(MediaSegmentsTest, PauseAndCancelStopEveryFetchAndLeaveNoSegmentLookingWhole) {
  struct Case {
    const char* name;
    DownloadStatus status;
  };
  for (const Case& c :
       {Case{"pause", DownloadStatus::Paused}, Case{"cancel", DownloadStatus::Cancelled}}) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    events_->clear();
    server_.clear_requests();
    const std::string url = serve_synthetic_stream(12, 5000);
    for (std::size_t i = 0; i < 12; ++i) {
      server_.modify("/s/seg" + std::to_string(i) + ".ts",
                     [](Resource& resource) { resource.stall = Stall{.after_bytes = 100}; });
    }
    // Counted before the start: its fetches may stall before it returns.
    const std::size_t stalls_before = server_.stalls_begun();
    MediaStartRequest request;
    request.master_url = url;
    auto started = start_media_download(core().media_engine(), std::move(request));
    ASSERT_TRUE(started.ok());
    const Uuid id = started->id;
    ASSERT_TRUE(server_.wait_for_stalls(stalls_before + 8));

    const CoreStatus stopped =
        c.status == DownloadStatus::Paused ? core().pause_download(id) : core().cancel_download(id);
    ASSERT_TRUE(stopped.ok());
    ASSERT_TRUE(logs_.wait_for("HLS download stopped by user")) << logs_.dump();
    EXPECT_TRUE(server_.wait_until_idle());
    EXPECT_FALSE(core().media_jobs->contains(id));
    // Every fetch was mid-body: no segment may look finished to the next
    // run, and the parts hold what arrived, which the next run goes on from.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_of(id))) {
      const std::string name = entry.path().filename().string();
      if (name == "total") continue;  // the total the row was shown
      ASSERT_TRUE(name.ends_with(".ts.part")) << name;
      const std::size_t index = std::stoul(name.substr(4, 6));
      const std::string held = read_file(entry.path());
      EXPECT_LE(held.size(), 100u) << name;
      EXPECT_EQ(held, Body::generated(5000, index + 1).bytes().substr(0, held.size())) << name;
    }
    EXPECT_EQ(stored(id).status, c.status);
    EXPECT_EQ(events_->statuses(id).back(), c.status);
    const std::size_t playlist = server_.requests_to("/s/index.m3u8").size();
    EXPECT_EQ(server_.request_count() - playlist, 8u);
    server_.release_stalls();
  }
}

// A slow stream shows the bytes received so far, not only whole segments;
// the store keeps the bytes of the whole segments on disk, which is what a
// restart after a crash shows; and a resumed run shows them again before it
// has fetched anything new.
TEST_F(MediaSegmentsTest, ARowShowsTheBytesReceivedSoFarAlsoAfterARestart) {
  const std::string url = serve_synthetic_stream(3, 10'000);
  server_.modify("/s/seg2.ts",
                 [](Resource& resource) { resource.stall = Stall{.after_bytes = 4'000}; });
  const std::size_t stalls_before = server_.stalls_begun();
  MediaStartRequest request;
  request.master_url = url;
  auto started = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  ASSERT_TRUE(server_.wait_for_stalls(stalls_before + 1));

  const auto shows_at_least = [&](std::uint64_t bytes) {
    return [&, bytes](const CoreEvent& event) {
      const auto* progress = std::get_if<events::DownloadProgress>(&event);
      return progress != nullptr && progress->id == id && progress->downloaded >= bytes;
    };
  };
  EXPECT_TRUE(events_->wait_for(shows_at_least(24'000))) << "the third segment's bytes not shown";

  bool kept = false;
  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  while (!kept && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(core().download_manager->pool()->flush_progress());
    kept = stored(id).downloaded == 20'000;
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(kept) << "stored: " << stored(id).downloaded;

  ASSERT_TRUE(core().pause_download(id).ok());
  ASSERT_TRUE(logs_.wait_for("HLS download stopped by user")) << logs_.dump();
  events_->clear();
  ASSERT_TRUE(core().resume_download(id).ok());
  EXPECT_TRUE(events_->wait_for(shows_at_least(20'000))) << "the segments on disk not shown";
  server_.modify("/s/seg2.ts", [](Resource& resource) { resource.stall.reset(); });
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(read_file(destination() / stored(id).filename), synthetic_bytes(3, 10'000));
}

// A stopped stream's row keeps what it showed, the bytes on disk or
// arriving and the total, across a restart of the engine: after a pause, a
// cancel, and a quit (the program stops the engine as it quits). A pause
// and a cancel wrote only their status, so the row came back with the
// count of the last timed write, behind the segments on disk, and without
// a total.
TEST_F(MediaSegmentsTest, AStoppedStreamKeepsItsCountAndTotalAcrossARestart) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    const std::string url = serve_synthetic_stream(3, 10'000);
    server_.modify("/s/seg2.ts",
                   [](Resource& resource) { resource.stall = Stall{.after_bytes = 4'000}; });
    const std::size_t stalls_before = server_.stalls_begun();
    auto started = start(url);
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    const Uuid id = started->id;
    ASSERT_TRUE(server_.wait_for_stalls(stalls_before + 1));
    std::optional<events::DownloadProgress> shown;
    ASSERT_TRUE(events_->wait_for([&](const CoreEvent& event) {
      const auto* progress = std::get_if<events::DownloadProgress>(&event);
      if (progress == nullptr || progress->id != id || progress->downloaded < 24'000 ||
          !progress->total) {
        return false;
      }
      shown = *progress;
      return true;
    })) << logs_.dump();

    const TaskCompletion run = core().media_jobs->run_of(id);
    ASSERT_TRUE(stop_as(c.stop, id).ok());
    if (c.stop != StopKind::quit) {
      ASSERT_TRUE(run.wait_for(kEventLimit));
    }
    restart_core();
    server_.release_stalls();

    const Download row = stored(id);
    std::printf("%s: shown %llu B of %llu B before the quit, %llu B of %llu B after the start\n",
                c.name, static_cast<unsigned long long>(shown->downloaded),
                static_cast<unsigned long long>(shown->total.value_or(0)),
                static_cast<unsigned long long>(row.downloaded),
                static_cast<unsigned long long>(row.size.value_or(0)));
    EXPECT_EQ(row.status, c.after_restart);
    EXPECT_EQ(row.downloaded, 24'000u) << "two whole segments and 4,000 B of the third";
    EXPECT_EQ(row.downloaded, shown->downloaded);
    EXPECT_EQ(row.size, shown->total);
  }
}

// A resumed stream's row holds the bytes of the segments on disk from the
// resume's first store on, whether it waits for a transfer slot (Queued) or
// starts: it stored 0 until its run's first note, and a crash then brought
// the row back as "Paused 0 B" with its segments on disk.
TEST_F(MediaSegmentsTest, AResumedStreamStoresTheBytesOnDiskFromItsFirstStore) {
  const std::string url = serve_synthetic_stream(3, 10'000);
  server_.modify("/s/seg2.ts",
                 [](Resource& resource) { resource.stall = Stall{.after_bytes = 4'000}; });
  auto started = start(url);
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  ASSERT_TRUE(logs_.wait_for("Segment 1/3 done")) << logs_.dump();
  ASSERT_TRUE(logs_.wait_for("Segment 2/3 done")) << logs_.dump();
  ASSERT_TRUE(core().pause_download(id).ok());
  ASSERT_TRUE(logs_.wait_for("HLS download stopped by user")) << logs_.dump();

  // One transfer at a time, taken by an ordinary download that stalls.
  Settings settings = core().current_settings();
  settings.max_concurrent_downloads = 1;
  ASSERT_TRUE(core().apply_settings(settings).ok());
  server_.serve("/holder.bin", {.body = Body::generated(64'000, 7),
                                .stall = Stall{.after_bytes = 1'000, .attempts = 1}});
  auto holder = core().add_download(server_.url("/holder.bin"), destination(), nil_uuid(),
                                    std::nullopt, std::nullopt, false);
  ASSERT_TRUE(holder.ok());
  const std::size_t stalls = server_.stalls_begun();
  ASSERT_TRUE(core().resume_download(holder->id).ok());
  ASSERT_TRUE(server_.wait_for_stalls(stalls + 1)) << logs_.dump();

  ASSERT_TRUE(core().resume_download(id).ok());
  ASSERT_EQ(stored(id).status, DownloadStatus::Queued);
  EXPECT_EQ(stored(id).downloaded, 20'000u) << "stored while waiting for a slot";

  ASSERT_TRUE(core().pause_download(holder->id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Downloading)) << logs_.dump();
  EXPECT_EQ(stored(id).downloaded, 20'000u) << "stored by the start";

  server_.modify("/s/seg2.ts", [](Resource& resource) { resource.stall.reset(); });
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(read_file(destination() / stored(id).filename), synthetic_bytes(3, 10'000));
}

// A stream whose sound comes apart shows a total once each track has one
// segment: the first segment of every track is fetched first. Before, every
// picture segment came before the sound's first, and the row showed no
// total for three quarters of the run; here the picture's later segments
// hold their answers, so only the new order shows one.
TEST_F(MediaSegmentsTest, SeparateAudioShowsATotalOnceEachTrackHasOneSegment) {
  constexpr std::size_t kPictureSegments = 20;
  const std::string picture = serve_synthetic_stream(kPictureSegments, 10'000);
  for (std::size_t i = 1; i < kPictureSegments; ++i) {
    server_.modify("/s/seg" + std::to_string(i) + ".ts",
                   [](Resource& resource) { resource.hold_headers = HeaderHold{}; });
  }
  auto started = start(serve_with_separate_audio(picture, 2, 1'000));
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  std::optional<events::DownloadProgress> first_total;
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* progress = std::get_if<events::DownloadProgress>(&event);
    if (progress == nullptr || progress->id != id || !progress->total) return false;
    first_total = *progress;
    return true;
  })) << "no total while the picture's later segments are held\n"
      << logs_.dump();
  if (first_total) {
    // Each track's one segment stands for the others of its track.
    EXPECT_EQ(*first_total->total, kPictureSegments * 10'000 + 2 * 1'000);
    EXPECT_LE(first_total->downloaded, 10'000u + 1'000u);
  }
  ASSERT_TRUE(core().cancel_download(id).ok());
  ASSERT_TRUE(logs_.wait_for("HLS download stopped by user")) << logs_.dump();
}

// A DASH rendition that is one file is one segment: stopped late in a long
// stream, it goes on where it stopped where the server serves ranges, and
// begins again where it does not; either way the file is the served one.
TEST_F(MediaSegmentsTest, AOneFileRenditionGoesOnWhereAPauseStoppedIt) {
  constexpr std::uint64_t kSize = 200'000;
  const Body body = Body::generated(kSize, 9);
  server_.serve("/d/stream.mpd", {.body = Body::text(R"(<MPD mediaPresentationDuration="PT4S">
  <AdaptationSet contentType="video"><Representation id="v" mimeType="video/mp4" height="240"
    bandwidth="1"><BaseURL>video.mp4</BaseURL></Representation></AdaptationSet></MPD>)")});
  struct Case {
    const char* name;
    RangeSupport ranges;
  };
  for (const Case& c : {Case{"ranges served", RangeSupport::honoured},
                        Case{"ranges ignored", RangeSupport::ignored}}) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    server_.clear_requests();
    server_.serve("/d/video.mp4", {.body = body, .ranges = c.ranges, .bytes_per_second = 200'000});
    auto started = start(server_.url("/d/stream.mpd"), MediaProtocol::dash);
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    const Uuid id = started->id;
    const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
    while (server_.body_bytes_sent("/d/video.mp4") < kSize / 2) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(core().pause_download(id).ok());
    ASSERT_TRUE(logs_.wait_for("download stopped by user")) << logs_.dump();
    ASSERT_TRUE(server_.wait_until_idle());
    const std::uint64_t before = server_.body_bytes_sent("/d/video.mp4");
    ASSERT_TRUE(core().resume_download(id).ok());
    ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();

    const std::uint64_t served = server_.body_bytes_sent("/d/video.mp4");
    std::printf("%s: paused after %llu B served, %llu B served in all for %llu B (%.2fx)\n", c.name,
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(served),
                static_cast<unsigned long long>(kSize),
                static_cast<double>(served) / static_cast<double>(kSize));
    const std::vector<RecordedRequest> asked = server_.requests_to("/d/video.mp4");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].header("Range"), std::nullopt);
    const std::string range = asked[1].header("Range").value_or("");
    ASSERT_TRUE(range.starts_with("bytes=") && range.ends_with("-")) << range;
    const std::uint64_t from = std::stoull(range.substr(6));
    EXPECT_GT(from, 0u);
    EXPECT_LE(from, before);
    if (c.ranges == RangeSupport::honoured) {
      // What was sent but never written before the pause is asked again.
      EXPECT_EQ(served, before + (kSize - from));
      EXPECT_LE(served, kSize + 64 * 1024);
    } else {
      EXPECT_EQ(served, before + kSize);
    }
    EXPECT_EQ(read_file(destination() / stored(id).filename), body.bytes());
  }
}

TEST_F(MediaSegmentsTest, AStartForARunningDownloadLeavesItsPipelineAlone) {
  const std::string url = serve_synthetic_stream(2);
  server_.modify("/s/seg0.ts",
                 [](Resource& resource) { resource.stall = Stall{.after_bytes = 10}; });
  MediaStartRequest request;
  request.master_url = url;
  auto started = start_media_download(core().media_engine(), request);
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));

  const std::size_t playlist = server_.requests_to("/s/index.m3u8").size();
  request.existing_id = started->id;
  auto again = start_media_download(core().media_engine(), request);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->id, started->id);
  EXPECT_EQ(server_.requests_to("/s/index.m3u8").size(), playlist);
  EXPECT_TRUE(core().media_jobs->contains(started->id));

  server_.release_stalls();
  EXPECT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed));
  EXPECT_EQ(events_->statuses(started->id).size(), 2u);  // Downloading, Completed
}

// A stream goes where its record says, as any download does: a restart
// after the settings' folder changed writes beside the segments the first
// run left, into the folder the user chose.
TEST_F(MediaSegmentsTest, ARestartWritesIntoTheFolderItsRecordNames) {
  const std::string url = serve_synthetic_stream(2);
  const std::filesystem::path chosen = root_ / "videos";
  MediaStartRequest request;
  request.master_url = url;
  request.destination = chosen;
  request.start_now = false;
  auto queued = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(queued.ok());
  EXPECT_EQ(queued->destination, chosen);

  Settings settings = core().current_settings();
  settings.default_download_path = (root_ / "elsewhere").string();
  ASSERT_TRUE(core().apply_settings(settings).ok());
  ASSERT_TRUE(core().resume_download(queued->id).ok());
  ASSERT_TRUE(events_->wait_for_status(queued->id, DownloadStatus::Completed));

  const Download record = stored(queued->id);
  EXPECT_EQ(record.destination, chosen);
  EXPECT_EQ(read_file(chosen / record.filename), synthetic_bytes(2));
  EXPECT_FALSE(std::filesystem::exists(root_ / "elsewhere" / record.filename));
}

// The page and the extension show the name they were told: a restart that
// stores a new one (its name was taken meanwhile) must announce it.
TEST_F(MediaSegmentsTest, ARestartThatRenamesTheDownloadAnnouncesIt) {
  const std::string url = serve_synthetic_stream(2);
  MediaStartRequest request;
  request.master_url = url;
  request.filename = "Renamed.ts";
  request.start_now = false;
  auto queued = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(queued.ok());

  const std::filesystem::path folder = core().current_settings().default_download_path;
  write_file(folder / queued->filename, "someone else's");
  events_->clear();
  ASSERT_TRUE(core().resume_download(queued->id).ok());
  ASSERT_TRUE(events_->wait_for_status(queued->id, DownloadStatus::Completed));

  const Download record = stored(queued->id);
  EXPECT_EQ(record.destination, folder);
  EXPECT_EQ(record.filename, "Renamed (1).ts");
  EXPECT_TRUE(events_->index_of([&](const CoreEvent& event) {
    const auto* updated = std::get_if<events::DownloadUpdated>(&event);
    return updated != nullptr && updated->download.id == record.id &&
           updated->download.destination == folder && updated->download.filename == record.filename;
  }));
}

// Nothing planted in the download folder is written through: not a link at
// the output's name, nor one at the name the remux once wrote beside it.
TEST_F(MediaSegmentsTest, ADanglingLinkAtTheOutputOrRemuxNameIsNeverFollowed) {
  const std::filesystem::path outside = root_ / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(destination());
  struct Case {
    const char* name;
    const char* planted;
    bool remux;
    const char* final_name;
  };
  for (const Case& c : {Case{"Linked.ts", "Linked.ts", false, "Linked (1).ts"},
                        // Kept without a remux, the MPEG-TS takes ".ts" (the
                        // first case's file holds "Linked (1).ts").
                        Case{"Linked.mp4", "Linked.mp4", false, "Linked (1) (1).ts"},
                        Case{"Remuxed.ts", ".velmora_remux_Remuxed.ts.mp4", true, "Remuxed.mp4"},
                        Case{"Clip.ts", "Clip.mp4", true, "Clip (1).mp4"}}) {
    SCOPED_TRACE(c.name);
    install_fake_ffmpeg(c.remux ? 0 : 1);
    const std::filesystem::path target = outside / c.planted;
    std::filesystem::create_symlink(target, destination() / c.planted);
    const Download record =
        start_and_wait(serve_synthetic_stream(2), DownloadStatus::Completed, c.name);

    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    EXPECT_TRUE(std::filesystem::is_symlink(destination() / c.planted));
    EXPECT_EQ(record.filename, c.final_name);
    EXPECT_FALSE(std::filesystem::is_symlink(destination() / record.filename));
    EXPECT_EQ(read_file(destination() / record.filename),
              c.remux ? std::string("fake mp4") : synthetic_bytes(2));
  }
}

// A stream takes the route the settings choose, like any other download:
// here a manual proxy set while the engine runs, for a host that only the
// proxy can reach.
TEST_F(MediaSegmentsTest, PlaylistAndSegmentsGoThroughTheChosenProxy) {
  TestProxy proxy;
  proxy.route_all_to(server_.port());
  serve_synthetic_stream(3);
  Settings settings = core().current_settings();
  settings.proxy.mode = "manual";
  settings.proxy.http_proxy = proxy.url();
  ASSERT_TRUE(core().apply_settings(settings).ok());

  const Download record = start_and_wait("http://media.example.test/s/index.m3u8",
                                         DownloadStatus::Completed, "Proxied.ts");
  EXPECT_EQ(read_file(destination() / record.filename), synthetic_bytes(3));
  std::set<std::string> through_proxy;
  for (const RecordedRequest& request : proxy.requests()) through_proxy.insert(request.target);
  for (const char* path : {"/s/index.m3u8", "/s/seg0.ts", "/s/seg1.ts", "/s/seg2.ts"}) {
    EXPECT_TRUE(through_proxy.contains(std::string("http://media.example.test") + path)) << path;
  }
}

// Names near the longest a download may have still become MP4: the remux's
// working name never grows past what a directory entry holds.
TEST_F(MediaSegmentsTest, ALongNameStillBecomesAnMp4) {
  install_fake_ffmpeg();
  // 118 two-byte letters: within the 180 letters a name may have, 239 bytes
  // with the ".ts".
  std::string stem;
  for (int i = 0; i < 118; ++i) stem += "\xC3\xA9";
  const Download record =
      start_and_wait(serve_synthetic_stream(2), DownloadStatus::Completed, stem + ".ts");
  EXPECT_EQ(record.filename, stem + ".mp4");
  EXPECT_EQ(read_file(destination() / record.filename), "fake mp4");
}

// ffmpeg is told the input format and may open local files only, and it
// reads and writes inside the scratch folder; the names are absolute, so
// none is read as an option.
TEST_F(MediaSegmentsTest, FfmpegGetsExactlyTheRemuxCommandWithAbsolutePaths) {
  const std::filesystem::path args = install_fake_ffmpeg();
  const std::string url = serve_synthetic_stream(2);
  const Download record = start_and_wait(url, DownloadStatus::Completed, "-Fake.ts");

  const std::filesystem::path scratch = scratch_of(record.id);
  EXPECT_EQ(lines(args),
            (std::vector<std::string>{"-y", "-protocol_whitelist", "file", "-f", "mpegts", "-i",
                                      (scratch / "joined.ts").string(), "-c", "copy", "-movflags",
                                      "+faststart", (scratch / "remux.mp4").string()}));
  EXPECT_EQ(record.filename, "-Fake.mp4");
  // The placed file's length, not the joined segments' 2000 bytes.
  EXPECT_EQ(record.size, std::string("fake mp4").size());
  EXPECT_EQ(read_file(destination() / "-Fake.mp4"), "fake mp4");
  EXPECT_FALSE(std::filesystem::exists(destination() / "-Fake.ts"));
  EXPECT_FALSE(std::filesystem::exists(scratch));
}

// A stream with a separate audio rendition: the picture's segments and the
// sound's are joined apart and handed to ffmpeg as two inputs; when ffmpeg
// cannot join them the picture is remuxed alone, as before.
TEST_F(MediaSegmentsTest, SeparateAudioIsASecondInputAndAFailedJoinRemuxesThePictureAlone) {
  const std::filesystem::path args = root_ / "ffmpeg-args";
  const std::filesystem::path script = bin_dir() / "ffmpeg";
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" '--' >> '" + args.string() +
                         "'\nfor last; do :; done\ncase \" $* \" in *' 1:a '*) exit 9;; "
                         "esac\nprintf 'fake mp4' > \"$last\"\n");
  ::chmod(script.c_str(), 0755);
  const std::string picture = serve_synthetic_stream(2);
  const Download record = start_and_wait(serve_with_separate_audio(picture, 3, 100),
                                         DownloadStatus::Completed, "Both.ts");

  const std::filesystem::path scratch = scratch_of(record.id);
  const std::vector<std::string> both{"-y",
                                      "-protocol_whitelist",
                                      "file",
                                      "-f",
                                      "mpegts",
                                      "-i",
                                      (scratch / "joined.ts").string(),
                                      "-f",
                                      "mpegts",
                                      "-i",
                                      (scratch / "audio.ts").string(),
                                      "-map",
                                      "0:v",
                                      "-map",
                                      "1:a",
                                      "-c",
                                      "copy",
                                      "-movflags",
                                      "+faststart",
                                      (scratch / "remux.mp4").string(),
                                      "--"};
  std::vector<std::string> alone{"-y",
                                 "-protocol_whitelist",
                                 "file",
                                 "-f",
                                 "mpegts",
                                 "-i",
                                 (scratch / "joined.ts").string(),
                                 "-c",
                                 "copy",
                                 "-movflags",
                                 "+faststart",
                                 (scratch / "remux.mp4").string(),
                                 "--"};
  std::vector<std::string> expected = both;
  expected.insert(expected.end(), alone.begin(), alone.end());
  EXPECT_EQ(lines(args), expected);
  EXPECT_FALSE(server_.requests_to("/a/2.ts").empty());
  EXPECT_EQ(record.filename, "Both.mp4");
  EXPECT_EQ(read_file(destination() / "Both.mp4"), "fake mp4");
  EXPECT_EQ(record.size, std::string("fake mp4").size());
  EXPECT_TRUE(logs_.contains(
      "ffmpeg could not join the separate audio (exit code Some(9)), remuxing the picture alone"));
  EXPECT_FALSE(std::filesystem::exists(scratch));
}

TEST_F(MediaSegmentsTest, AnUnrelatedMp4IsNeverOverwritten) {
  install_fake_ffmpeg();
  std::filesystem::create_directories(destination());
  write_file(destination() / "Show.mp4", "precious");
  const std::string url = serve_synthetic_stream(2);
  const Download record = start_and_wait(url, DownloadStatus::Completed, "Show.ts");

  EXPECT_EQ(read_file(destination() / "Show.mp4"), "precious");
  EXPECT_EQ(record.filename, "Show (1).mp4");
  EXPECT_EQ(read_file(destination() / "Show (1).mp4"), "fake mp4");
}

TEST_F(MediaSegmentsTest, AnMp4OutputNameIsNeverFfmpegsInputAndOutputAtOnce) {
  struct Case {
    int exit_code;
    std::string kept;
    std::string placed_as;  // a failed remux keeps the MPEG-TS, named ".ts"
  };
  for (const Case& c :
       {Case{0, "fake mp4", "Movie0.mp4"}, Case{3, synthetic_bytes(2), "Movie3.ts"}}) {
    SCOPED_TRACE(c.exit_code);
    const std::filesystem::path args = install_fake_ffmpeg(c.exit_code);
    const std::string url = serve_synthetic_stream(2);
    const std::string name = "Movie" + std::to_string(c.exit_code) + ".mp4";
    const Download record = start_and_wait(url, DownloadStatus::Completed, name);

    const std::vector<std::string> argv = lines(args);
    ASSERT_EQ(argv.size(), 12u);
    EXPECT_EQ(argv[6], (scratch_of(record.id) / "joined.ts").string());
    EXPECT_NE(argv[6], argv[11]);
    EXPECT_EQ(record.filename, c.placed_as);
    EXPECT_EQ(read_file(destination() / c.placed_as), c.kept);
    EXPECT_FALSE(c.exit_code != 0 && std::filesystem::exists(destination() / name));
  }
  EXPECT_TRUE(logs_.contains("ffmpeg remux failed with exit code Some(3), keeping .ts"));
}

// Stream segments are charged like file segments: to the global bucket when
// the stream has no limit of its own, to its own bucket otherwise.
TEST_F(MediaSegmentsTest, SegmentsAreChargedToTheGlobalBucketUnlessTheStreamHasItsOwnLimit) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> own;
    bool charged_to_global;
  };
  // In this order: the bucket is full only for the first.
  const Case cases[] = {{"its own limit of 0", 0, false},
                        {"no limit of its own", std::nullopt, true}};
  Settings settings = core().current_settings();
  settings.global_speed_limit = 2000;  // the bucket holds one 2000-byte segment
  ASSERT_TRUE(core().apply_settings(settings).ok());
  const std::shared_ptr<RateLimiter>& global = core().download_manager->global_rate_limiter();
  const std::string url = serve_synthetic_stream(1, 2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto queued = start(url, MediaProtocol::hls, std::nullopt, /*start_now=*/false);
    ASSERT_TRUE(queued.ok());
    ASSERT_TRUE(core().update_active_speed_limit(queued->id, c.own, c.own).ok());
    ASSERT_TRUE(core().resume_download(queued->id).ok());
    ASSERT_TRUE(events_->wait_for([&](const CoreEvent& event) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      return changed != nullptr && changed->id == queued->id &&
             (changed->status == DownloadStatus::Completed ||
              changed->status == DownloadStatus::Failed);
    })) << logs_.dump();
    // tokens() is the count at the last charge, before any later refill.
    if (c.charged_to_global) {
      EXPECT_LT(global->tokens(), 100.0);
    } else {
      EXPECT_EQ(global->tokens(), 2000.0);
    }
  }
}

}  // namespace
}  // namespace velmora::testkit
