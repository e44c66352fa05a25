// A stream handed over from the browser's popup, followed through the
// program: the body the extension sends (recorded by its unit tests), the
// media route's choice of address, the page's start command, the download
// and the MP4 it ends as.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/desktop/server/browser_api_records.hpp"
#include "apps/desktop/server/dialog_routes.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/support/build_locations.hpp"
#include "tests/support/command_output.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

class StreamHandOver : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
  }
};

// The master names two video variants and the audio rendition both play
// with (ffmpeg's layout, as extension/tests/fixtures/make-fixtures.sh makes
// it, here 2 s long). The popup's second variant is the 180p one: the file
// holds that picture and the sound, which only the master names, also after
// a pause in the middle: the resume goes on with the 180p variant, not the
// master's first.
TEST_F(StreamHandOver, AnHlsVariantFromThePopupEndsAsAnMp4WithItsPictureAndSound) {
  const std::filesystem::path stream = root_ / "hls";
  std::filesystem::create_directories(stream);
  ASSERT_EQ(
      std::system(
          ("cd '" + stream.string() +
           "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=2 "
           "-f lavfi -i sine=frequency=440:duration=2 "
           "-filter_complex '[0:v]split=2[a][b];[b]scale=320:180[b2]' "
           "-map '[a]' -map '[b2]' -map 1:a -c:v libx264 -preset ultrafast -g 25 "
           "-b:v:0 800k -b:v:1 300k -c:a aac -b:a 64k -f hls -hls_time 1 "
           "-hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
           "'v:0,agroup:sound,name:360p v:1,agroup:sound,name:180p a:0,agroup:sound,name:sound' "
           "-hls_segment_filename '%v_%03d.ts' '%v.m3u8'")
              .c_str()),
      0);
  for (const auto& entry : std::filesystem::directory_iterator(stream)) {
    server_.serve("/hls/" + entry.path().filename().string(),
                  {.body = Body::text(file_text(entry.path()))});
  }
  // The second picture segment holds the first run until it is paused.
  server_.serve("/hls/180p_001.ts",
                {.body = Body::text(file_text(stream / "180p_001.ts")),
                 .stall = Stall{.after_bytes = 10, .duration = {}, .attempts = 1}});

  // The recorded body, its stream moved to the loopback server.
  std::string body =
      file_text(std::filesystem::path(build::extension_bodies_dir()) / "media-hls-master.json");
  replace_all(body, "https://cdn.video.test/hls/", server_.url("/hls/"));
  const auto request = browser_api::read_media_download_request(body);
  ASSERT_TRUE(request) << request.error().text();
  ASSERT_TRUE(request->variant_index.has_value());

  // What the dialog starts with what the route gave it (the page's
  // mediaDownloadArgs): the master and the variant index, unchanged.
  const json started =
      ok("start_media_download", {{"master_url", choose_media_url(*request)},
                                  {"protocol", "hls"},
                                  {"variant_index", *request->variant_index},
                                  {"filename", "Harbour at dawn.mp4"},
                                  {"page_title", *request->media.page_title},
                                  {"cookies", *request->media.cookies},
                                  {"referrer", *request->media.referrer},
                                  {"destination", destination().string()},
                                  {"queue_id", "00000000-0000-0000-0000-000000000000"},
                                  {"start_later", false}});
  const Uuid id = *parse_uuid(started.at("id").get<std::string>());
  EXPECT_EQ(started.at("url"), server_.url("/hls/master.m3u8"));
  ASSERT_TRUE(server_.wait_for_stalls(1)) << logs_.dump();
  EXPECT_EQ(ok("pause_download", {{"id", uuid_text(id)}}), json(nullptr));
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Paused)) << logs_.dump();
  EXPECT_EQ(ok("resume_download", {{"id", uuid_text(id)}}), json(nullptr));
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_FALSE(server_.requests_to("/hls/180p_000.ts").empty());
  EXPECT_TRUE(server_.requests_to("/hls/360p_000.ts").empty());
  EXPECT_FALSE(server_.requests_to("/hls/sound_000.ts").empty());

  const std::filesystem::path saved = destination() / stored(id).filename;
  EXPECT_EQ(saved.extension(), ".mp4");
  EXPECT_EQ(frame_hashes(saved), frame_hashes(stream / "180p.m3u8"));
  EXPECT_EQ(command_output("ffprobe -v error -show_entries stream=codec_name,height "
                           "-of csv=p=0 '" +
                           saved.string() + "'"),
            "h264,180\naac\n")
      << logs_.dump();
}

}  // namespace
}  // namespace velmora::testkit
