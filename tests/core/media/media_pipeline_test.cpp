// Streaming downloads end to end: real HLS and DASH streams generated with
// ffmpeg, served from the loopback server, fetched, joined and remuxed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/media/media_start.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

// Streams made once for the whole suite (again after the suite removed
// them, when tests are repeated); small and fast to generate.
class MediaStreams {
 public:
  static const std::filesystem::path& root() {
    std::error_code ignored;
    if (path().empty() || !std::filesystem::exists(path(), ignored)) path() = generate();
    return path();
  }

  static void remove() {
    std::error_code ignored;
    if (!path().empty()) std::filesystem::remove_all(path(), ignored);
    path().clear();
  }

 private:
  static std::filesystem::path& path() {
    static std::filesystem::path generated;
    return generated;
  }

  static std::filesystem::path generate() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-streams-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::path();
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directories(dir / "hls");
    std::filesystem::create_directories(dir / "dash");
    std::filesystem::create_directories(dir / "dash-timeline");
    const std::string source =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi "
        "-i testsrc2=size=160x90:rate=10:duration=3 ";
    const bool hls =
        run_command(source + "-c:v mpeg2video -g 5 -f hls -hls_time 0.5 -hls_list_size 0 " +
                    "-hls_segment_filename '" + (dir / "hls" / "seg%03d.ts").string() + "' '" +
                    (dir / "hls" / "media.m3u8").string() + "'");
    write_file(dir / "hls" / "master.m3u8",
               "#EXTM3U\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=640x360\n"
               "missing-360.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n"
               "media.m3u8\n");
    const bool dash = run_command(
        source + "-c:v libx264 -preset ultrafast -g 5 -f dash -use_timeline 0 " +
        "-use_template 1 -seg_duration 1 -init_seg_name 'init-$RepresentationID$.m4s' " +
        "-media_seg_name 'chunk-$RepresentationID$-$Number$.m4s' '" +
        (dir / "dash" / "manifest.mpd").string() + "'");
    // The dash muxer's own defaults: a SegmentTimeline and padded numbers.
    const bool timeline =
        run_command(source + "-c:v libx264 -preset ultrafast -g 5 -f dash " + "-seg_duration 1 '" +
                    (dir / "dash-timeline" / "manifest.mpd").string() + "'");
    // A picture and a separate sound, as players are handed them: a DASH
    // audio AdaptationSet, and an HLS audio rendition in its own playlist.
    const std::string with_sound =
        source + "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a " +
        "-c:v libx264 -preset ultrafast -g 10 -c:a aac ";
    std::filesystem::create_directories(dir / "dash-audio");
    std::filesystem::create_directories(dir / "dash-single");
    std::filesystem::create_directories(dir / "hls-audio");
    const bool dash_audio = run_command(with_sound + "-f dash -use_timeline 0 -seg_duration 1 '" +
                                        (dir / "dash-audio" / "manifest.mpd").string() + "'");
    // One file per Representation: a BaseURL and a SegmentList of byte
    // ranges into it.
    const bool dash_single = run_command(with_sound + "-f dash -single_file 1 -seg_duration 1 '" +
                                         (dir / "dash-single" / "manifest.mpd").string() + "'");
    const bool hls_audio =
        run_command(with_sound + "-f hls -hls_time 1 -hls_list_size 0 -var_stream_map " +
                    "'v:0,agroup:aud a:0,agroup:aud,default:yes' -master_pl_name master.m3u8 " +
                    "-hls_segment_filename '" + (dir / "hls-audio" / "seg_%v_%03d.ts").string() +
                    "' '" + (dir / "hls-audio" / "media_%v.m3u8").string() + "'");
    if (!hls || !dash || !timeline || !dash_audio || !dash_single || !hls_audio) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      return std::filesystem::path();
    }
    return dir;
  }
};

class MediaPipelineTest : public MediaFixture {
 protected:
  static void TearDownTestSuite() { MediaStreams::remove(); }

  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_FALSE(MediaStreams::root().empty()) << "ffmpeg could not generate the test streams";
    serve_folder(MediaStreams::root() / "hls", "/hls/");
    serve_folder(MediaStreams::root() / "dash", "/dash/");
    serve_folder(MediaStreams::root() / "dash-timeline", "/dash-timeline/");
    serve_folder(MediaStreams::root() / "dash-audio", "/dash-audio/");
    serve_folder(MediaStreams::root() / "dash-single", "/dash-single/");
    serve_folder(MediaStreams::root() / "hls-audio", "/hls-audio/");
  }

  // The remux changes the length: the stored and announced record tell
  // the placed file's, not the joined segments'.
  void expect_length_of_placed_file(const Download& record, const std::filesystem::path& file) {
    const std::uint64_t length = std::filesystem::file_size(file);
    EXPECT_EQ(record.size, length);
    EXPECT_EQ(record.downloaded, length);
    EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
      const auto* updated = std::get_if<events::DownloadUpdated>(&event);
      return updated != nullptr && updated->download.id == record.id &&
             updated->download.filename == record.filename && updated->download.size == length &&
             updated->download.downloaded == length;
    })) << "no DownloadUpdated with the file's length";
  }

  static std::string real_ffmpeg() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      const std::filesystem::path program = std::filesystem::path(folder) / "ffmpeg";
      std::error_code ignored;
      if (std::filesystem::exists(program, ignored)) return program.string();
    }
    return "ffmpeg";
  }

  static bool ffprobe_reads(const std::filesystem::path& file) {
    return run_command("ffprobe -v error -show_format '" + file.string() + "' > /dev/null");
  }

  // ffprobe finds a stream of `type` ("audio", "video") in the file.
  static bool ffprobe_finds(const std::filesystem::path& file, const std::string& type) {
    return run_command("ffprobe -v error -select_streams " + type.substr(0, 1) +
                       " -show_entries stream=codec_type -of csv=p=0 '" + file.string() +
                       "' | grep -qx " + type);
  }
};

TEST_F(MediaPipelineTest, HlsMasterPicksTheTopVariantAndEndsAsAPlayableMp4) {
  auto started = start(server_.url("/hls/master.m3u8"), MediaProtocol::hls, "Clip");
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  EXPECT_EQ(started->filename, "Clip [720p].ts");
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();

  const std::filesystem::path mp4 = destination() / "Clip [720p].mp4";
  EXPECT_TRUE(std::filesystem::exists(mp4));
  EXPECT_TRUE(ffprobe_reads(mp4));
  EXPECT_FALSE(std::filesystem::exists(destination() / "Clip [720p].ts"));
  EXPECT_FALSE(std::filesystem::exists(scratch_of(id)));
  EXPECT_TRUE(server_.requests_to("/hls/missing-360.m3u8").empty());

  const Download record = stored(id);
  EXPECT_EQ(record.status, DownloadStatus::Completed);
  EXPECT_EQ(record.filename, "Clip [720p].mp4");
  EXPECT_TRUE(record.completed_at.has_value());
  // The new name and the file's length are announced before the final
  // status, so whoever announces the completion names the file placed.
  expect_length_of_placed_file(record, mp4);
  const auto renamed = events_->index_of([&](const CoreEvent& event) {
    const auto* updated = std::get_if<events::DownloadUpdated>(&event);
    return updated != nullptr && updated->download.id == id &&
           updated->download.filename == "Clip [720p].mp4";
  });
  const auto completed = events_->index_of([&](const CoreEvent& event) {
    const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
    return changed != nullptr && changed->id == id && changed->status == DownloadStatus::Completed;
  });
  ASSERT_TRUE(renamed && completed);
  EXPECT_LT(*renamed, *completed);
}

TEST_F(MediaPipelineTest, DashManifestEndsAsAPlayableMp4) {
  auto started = start(server_.url("/dash/manifest.mpd"), MediaProtocol::dash, "Dash clip");
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();

  const Download record = stored(id);
  ASSERT_TRUE(record.filename.ends_with(".mp4")) << record.filename;
  EXPECT_TRUE(ffprobe_reads(destination() / record.filename));
  EXPECT_FALSE(std::filesystem::exists(scratch_of(id)));
  expect_length_of_placed_file(record, destination() / record.filename);
}

// The reader cannot follow a timeline: the download fails with that, before
// any segment is fetched, rather than remux the initialization segment alone
// into a file without a stream and call it complete.
TEST_F(MediaPipelineTest, ADashTimelineManifestFailsBeforeAnySegmentAndPlacesNothing) {
  auto started =
      start(server_.url("/dash-timeline/manifest.mpd"), MediaProtocol::dash, "Timeline clip");
  ASSERT_FALSE(started.ok()) << started->filename;
  EXPECT_EQ(started.error(),
            CoreError::invalid_operation("DASH segment timelines are not supported"));
  // The page shows the answer for a moment; the log keeps it.
  EXPECT_TRUE(logs_.contains("[DASH] Stream start refused for " +
                             server_.url("/dash-timeline/manifest.mpd") +
                             ": Invalid operation: DASH segment timelines are not supported"))
      << logs_.dump();
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::is_empty(destination(), ignored) ||
              !std::filesystem::exists(destination(), ignored));
  for (const auto& entry :
       std::filesystem::directory_iterator(MediaStreams::root() / "dash-timeline")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".m4s")) {
      EXPECT_TRUE(server_.requests_to("/dash-timeline/" + name).empty()) << name;
    }
  }
}

// A stream whose sound comes apart from its picture is saved with both:
// the chosen picture and the matching audio, joined by ffmpeg.
TEST_F(MediaPipelineTest, AStreamWithSeparateAudioIsSavedWithItsSound) {
  struct Case {
    const char* name;
    const char* path;
    MediaProtocol protocol;
    const char* audio_request;
  };
  for (const Case& c :
       {Case{"DASH", "/dash-audio/manifest.mpd", MediaProtocol::dash,
             "/dash-audio/chunk-stream1-00001.m4s"},
        Case{"DASH one file", "/dash-single/manifest.mpd", MediaProtocol::dash,
             "/dash-single/manifest-stream1.mp4"},
        Case{"HLS", "/hls-audio/master.m3u8", MediaProtocol::hls, "/hls-audio/seg_1_000.ts"}}) {
    SCOPED_TRACE(c.name);
    auto started = start(server_.url(c.path), c.protocol, std::string("Sound ") + c.name);
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();

    const Download record = stored(started->id);
    const std::filesystem::path file = destination() / record.filename;
    ASSERT_TRUE(record.filename.ends_with(".mp4")) << record.filename;
    EXPECT_TRUE(ffprobe_finds(file, "video")) << logs_.dump();
    EXPECT_TRUE(ffprobe_finds(file, "audio")) << logs_.dump();
    EXPECT_FALSE(server_.requests_to(c.audio_request).empty());
    EXPECT_FALSE(std::filesystem::exists(scratch_of(started->id)));
    EXPECT_FALSE(record.saved_without_sound.has_value());
    expect_length_of_placed_file(record, file);
  }
  EXPECT_TRUE(logs_.contains("[DASH] 4 segments of separate audio to download")) << logs_.dump();
  EXPECT_TRUE(logs_.contains("[DASH] 1 segments of separate audio to download")) << logs_.dump();
  // The audio Representation is the picture's sound, not a second variant.
  EXPECT_TRUE(logs_.contains("[DASH] 1 variants, chose: 90p")) << logs_.dump();
  EXPECT_TRUE(logs_.contains("[HLS] 4 segments of separate audio to download")) << logs_.dump();
  EXPECT_TRUE(logs_.contains("Joined the separate audio into the MP4"));
}

// Segments numbered from 0, as startNumber="0" says: the first one is
// fetched and none past the last is asked for. The ffmpeg-made stream is
// served renumbered.
TEST_F(MediaPipelineTest, StartNumberZeroNumbersTheFirstSegmentZero) {
  const std::filesystem::path source = MediaStreams::root() / "dash-audio";
  std::string manifest = read_file(source / "manifest.mpd");
  const std::string one = "startNumber=\"1\"";
  for (std::size_t at = manifest.find(one); at != std::string::npos; at = manifest.find(one, at)) {
    manifest.replace(at, one.size(), "startNumber=\"0\"");
  }
  server_.serve("/zero/manifest.mpd", {.body = Body::text(manifest)});
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".mpd")) continue;
    if (name.starts_with("chunk-")) {
      // chunk-stream<id>-<five digits>.m4s, one lower.
      const std::size_t digits = name.size() - 4 - 5;
      const int number = std::stoi(name.substr(digits, 5)) - 1;
      name.replace(digits, 5, fmt::format("{:05}", number));
    }
    server_.serve("/zero/" + name, {.body = Body::text(read_file(entry.path()))});
  }

  auto started = start(server_.url("/zero/manifest.mpd"), MediaProtocol::dash, "Zero");
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_FALSE(server_.requests_to("/zero/chunk-stream0-00000.m4s").empty());
  EXPECT_TRUE(server_.requests_to("/zero/chunk-stream0-00003.m4s").empty());
  const Download record = stored(started->id);
  EXPECT_TRUE(ffprobe_finds(destination() / record.filename, "audio"));
}

// Whenever the sound cannot be joined in (no ffmpeg, a join ffmpeg refuses,
// an audio Representation that names nothing to fetch), the picture is
// kept as before, the log says the sound was left out, and the record says
// why, announced before the completion so that the row and its toast can
// tell the user.
TEST_F(MediaPipelineTest, AStreamKeptWithoutItsSoundSaysWhy) {
  // ffmpeg that refuses to join a second input's sound and does all else.
  const std::filesystem::path refusing = root_ / "refusing-ffmpeg";
  std::filesystem::create_directories(refusing);
  write_file(refusing / "ffmpeg",
             "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = 1:a ] && exit 1; done\nexec '" +
                 real_ffmpeg() + "' \"$@\"\n");
  std::filesystem::permissions(refusing / "ffmpeg", std::filesystem::perms::owner_all);
  // The one-file stream whose audio Representation lost its address.
  std::string manifest = read_file(MediaStreams::root() / "dash-single" / "manifest.mpd");
  const std::string audio_base = "<BaseURL>manifest-stream1.mp4</BaseURL>";
  ASSERT_NE(manifest.find(audio_base), std::string::npos) << manifest;
  manifest.erase(manifest.find(audio_base), audio_base.size());
  server_.serve("/mute/manifest.mpd", {.body = Body::text(manifest)});
  server_.serve("/mute/manifest-stream0.mp4",
                {.body = Body::text(
                     read_file(MediaStreams::root() / "dash-single" / "manifest-stream0.mp4"))});

  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> search_path;
    const char* reason;
    const char* log_line;
  };
  const Case cases[] = {
      {"no ffmpeg", "/dash-audio/manifest.mpd", bin_dir().string(), kSoundNoFfmpeg,
       "ffmpeg is not available: the separate audio cannot be joined, keeping the picture "
       "without sound"},
      {"a join ffmpeg refuses", "/dash-audio/manifest.mpd", refusing.string(), kSoundJoinFailed,
       "ffmpeg could not join the separate audio (exit code Some(1)), remuxing the picture alone"},
      {"an audio rendition without an address", "/mute/manifest.mpd", std::nullopt,
       kSoundUnreadable,
       "[DASH] The separate audio names nothing that can be fetched: keeping the picture without "
       "sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uuid id{};
    {
      std::optional<ScopedPath> programs;
      if (c.search_path) programs.emplace(*c.search_path);
      auto started = start(server_.url(c.path), MediaProtocol::dash, std::string("Mute ") + c.name);
      ASSERT_TRUE(started.ok()) << core_error_message(started.error());
      id = started->id;
      ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
    }
    const Download record = stored(id);
    EXPECT_TRUE(ffprobe_finds(destination() / record.filename, "video")) << record.filename;
    EXPECT_FALSE(ffprobe_finds(destination() / record.filename, "audio"));
    EXPECT_TRUE(logs_.contains(c.log_line)) << logs_.dump();
    EXPECT_EQ(record.saved_without_sound, c.reason);
    expect_length_of_placed_file(record, destination() / record.filename);
    EXPECT_FALSE(std::filesystem::exists(scratch_of(id)));

    const auto told = events_->index_of([&](const CoreEvent& event) {
      const auto* updated = std::get_if<events::DownloadUpdated>(&event);
      return updated != nullptr && updated->download.id == id &&
             updated->download.saved_without_sound == c.reason;
    });
    const auto completed = events_->index_of([&](const CoreEvent& event) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      return changed != nullptr && changed->id == id &&
             changed->status == DownloadStatus::Completed;
    });
    ASSERT_TRUE(told && completed);
    EXPECT_LT(*told, *completed);
  }
}

// A queue's start of a stored stream that is refused now (here the
// manifest gained a timeline) has nobody to answer: it is logged and the
// row says why, instead of staying Queued without a word.
TEST_F(MediaPipelineTest, ARefusedQueueStartIsLoggedAndShownOnTheRow) {
  const std::string manifest = read_file(MediaStreams::root() / "dash" / "manifest.mpd");
  server_.serve("/later/manifest.mpd", {.body = Body::text(manifest)});
  auto queued = start(server_.url("/later/manifest.mpd"), MediaProtocol::dash, "Later",
                      /*start_now=*/false);
  ASSERT_TRUE(queued.ok()) << core_error_message(queued.error());
  server_.serve(
      "/later/manifest.mpd",
      {.body = Body::text(read_file(MediaStreams::root() / "dash-timeline" / "manifest.mpd"))});

  ASSERT_TRUE(core().start_queue(queued->queue_id).ok());

  const std::string reason = "Invalid operation: DASH segment timelines are not supported";
  ASSERT_TRUE(events_->wait_for_status(queued->id, DownloadStatus::Failed)) << logs_.dump();
  EXPECT_EQ(stored(queued->id).error, reason);
  EXPECT_TRUE(logs_.contains("[DASH] Stream start refused for " +
                             server_.url("/later/manifest.mpd") + ": " + reason));
}

// Without ffmpeg the joined segments are kept as they came, under a name
// that says what they hold: an HLS stream's MPEG-TS ".ts", a DASH
// stream's fragmented MP4 ".mp4" (it was named ".ts"), whatever the name
// the download started with.
TEST_F(MediaPipelineTest, WithoutFfmpegTheJoinedStreamIsKeptUnderItsContainersName) {
  struct Case {
    const char* path;
    MediaProtocol protocol;
    std::optional<std::string> name;
    const char* first_segment;
    const char* kept;
  };
  const Case cases[] = {
      {"/hls/media.m3u8", MediaProtocol::hls, std::nullopt, "hls/seg000.ts", "Plain.ts"},
      {"/hls/media.m3u8", MediaProtocol::hls, "Proposed.mp4", "hls/seg000.ts", "Proposed.ts"},
      {"/dash/manifest.mpd", MediaProtocol::dash, std::nullopt, "dash/init-0.m4s",
       "Plain [90p].mp4"},
      {"/dash-single/manifest.mpd", MediaProtocol::dash, "Proposed.mp4",
       "dash-single/manifest-stream0.mp4", "Proposed.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (" " + c.name.value_or("")));
    const std::string expected = read_file(MediaStreams::root() / c.first_segment).substr(0, 64);
    Uuid id{};
    {
      ScopedPath no_programs(bin_dir().string());
      MediaStartRequest request;
      request.master_url = server_.url(c.path);
      request.protocol = c.protocol;
      request.page_title = "Plain";
      request.filename = c.name;
      auto started = start_media_download(core().media_engine(), std::move(request));
      ASSERT_TRUE(started.ok()) << core_error_message(started.error());
      id = started->id;
      ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
    }
    const Download record = stored(id);
    EXPECT_EQ(record.filename, c.kept);
    const std::string kept = read_file(destination() / c.kept);
    EXPECT_TRUE(kept.starts_with(expected));
    EXPECT_EQ(kept.size(), record.size.value_or(0));
    EXPECT_TRUE(ffprobe_reads(destination() / c.kept));
  }
  EXPECT_TRUE(logs_.contains("ffmpeg not available ("));
}

// A "segment" whose bytes are a playlist naming a local file: ffmpeg reads
// the joined stream as a transport stream and nothing else, so the local
// file never reaches the download folder; the remux fails and the joined
// bytes are kept as they came.
TEST_F(MediaPipelineTest, ASegmentThatIsAPlaylistNamingALocalFileNeverBringsItIn) {
  const std::filesystem::path local = MediaStreams::root() / "hls" / "seg000.ts";
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" +
                               local.string() + "\n#EXT-X-ENDLIST\n";
  server_.serve("/evil/seg0.ts", {.body = Body::text(playlist)});
  server_.serve("/evil/index.m3u8", {.body = Body::text("#EXTM3U\n#EXTINF:10,\nseg0.ts\n")});

  auto started = start(server_.url("/evil/index.m3u8"), MediaProtocol::hls, "Evil");
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();

  const Download record = stored(started->id);
  EXPECT_EQ(record.filename, "Evil.ts");
  EXPECT_EQ(read_file(destination() / "Evil.ts"), playlist);
  EXPECT_FALSE(std::filesystem::exists(destination() / "Evil.mp4"));
  EXPECT_TRUE(logs_.contains("ffmpeg remux failed with exit code Some("));
}

}  // namespace
}  // namespace velmora::testkit
