// A stream's cookies belong to the origin of its own address (the playlist
// or manifest handed over): a playlist a redirect moved to another origin,
// and segments listed there, get no Cookie and only the page's origin as
// Referer; a segment back at the stream's origin gets both whole. The two
// loopback servers are two origins: same host, another port.

#include <gtest/gtest.h>

#include <string>

#include "core/media/media_start.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

const std::string cookies = "sid=COOKIE-XYZ";
const std::string page = "http://shop.example/watch?session=SECRET-TOKEN-123";

class MediaOriginTest : public NoFfmpegMediaFixture {
 protected:
  static std::string seen(const TestServer& server) {
    std::string lines;
    for (const auto& request : server.requests()) {
      lines += request.method + " " + request.target +
               " Cookie: " + request.header("Cookie").value_or("(none)") +
               " Referer: " + request.header("Referer").value_or("(none)") + "\n";
    }
    return lines;
  }

  TestServer other_;
};

TEST_F(MediaOriginTest, PlaylistsAndSegmentsElsewhereGetNoCookieAndACutReferrer) {
  struct Case {
    const char* name;
    MediaProtocol protocol;
    std::string moved;   // at the stream's origin, redirected to `listed`
    std::string listed;  // at the other origin
    std::string text;    // {0}: segment at the stream's origin, {1}: elsewhere
  };
  const std::string at_origin_segment = "/seg-here";
  const std::string elsewhere_segment = "/seg-there";
  const Case cases[] = {
      {"HLS", MediaProtocol::hls, "/hls/moved.m3u8", "/hls/index.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n{0}\n#EXTINF:1.0,\n{1}\n"
       "#EXT-X-ENDLIST\n"},
      {"DASH", MediaProtocol::dash, "/dash/moved.mpd", "/dash/manifest.mpd",
       "<MPD><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\">"
       "<SegmentList><SegmentURL media=\"{0}\"/><SegmentURL media=\"{1}\"/></SegmentList>"
       "</Representation></AdaptationSet></MPD>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    other_.clear_requests();
    const std::string here = at_origin_segment + std::to_string(++n) + ".ts";
    const std::string there = elsewhere_segment + std::to_string(n) + ".ts";
    const Body first = Body::generated(1000, 2 * n);
    const Body second = Body::generated(1000, 2 * n + 1);
    server_.serve(here, {.body = first});
    // Refused once: the retry follows the same rule.
    other_.serve(there, {.body = second, .answers = {{.status = 503, .times = 1}}});
    std::string text = c.text;
    text.replace(text.find("{0}"), 3, server_.url(here));
    text.replace(text.find("{1}"), 3, other_.url(there));
    other_.serve(c.listed, {.body = Body::text(text)});
    server_.redirect(c.moved, other_.url(c.listed));

    MediaStartRequest request;
    request.master_url = server_.url(c.moved);
    request.protocol = c.protocol;
    request.cookies = cookies;
    request.referrer = page;
    auto started = start_media_download(core().media_engine(), std::move(request));
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();
    const Download record = stored(started->id);
    EXPECT_EQ(read_file(destination() / record.filename), first.bytes() + second.bytes());

    EXPECT_FALSE(server_.requests_to(c.moved).empty());
    EXPECT_FALSE(server_.requests_to(here).empty());
    for (const auto& sent : server_.requests()) {
      EXPECT_EQ(sent.header("Cookie"), cookies) << seen(server_);
      EXPECT_EQ(sent.header("Referer"), page) << seen(server_);
    }
    EXPECT_FALSE(other_.requests_to(c.listed).empty());
    EXPECT_GE(other_.requests_to(there).size(), 2u) << "no retry\n" << seen(other_);
    for (const auto& sent : other_.requests()) {
      EXPECT_EQ(sent.header("Cookie"), std::nullopt) << seen(other_);
      EXPECT_EQ(sent.header("Referer"), "http://shop.example/") << seen(other_);
    }
  }
}

// Relative addresses in a playlist or manifest that a redirect moved resolve
// against the address that answered, as a player resolves them: the
// segments are asked of the other origin, not of the address first asked.
TEST_F(MediaOriginTest, RelativeSegmentsOfAMovedPlaylistAreAskedWhereItWasFound) {
  struct Case {
    const char* name;
    MediaProtocol protocol;
    std::string moved;
    std::string listed;
    std::string text;
    std::string segment;  // where the relative "part.ts" lands at `other_`
  };
  const Case cases[] = {
      {"HLS", MediaProtocol::hls, "/hls/moved.m3u8", "/cdn/hls/index.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\npart.ts\n#EXT-X-ENDLIST\n",
       "/cdn/hls/part.ts"},
      {"DASH", MediaProtocol::dash, "/dash/moved.mpd", "/cdn/dash/manifest.mpd",
       "<MPD><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\">"
       "<SegmentList><SegmentURL media=\"part.ts\"/></SegmentList>"
       "</Representation></AdaptationSet></MPD>",
       "/cdn/dash/part.ts"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Body body = Body::generated(1000, 40 + ++n);
    other_.serve(c.listed, {.body = Body::text(c.text)});
    other_.serve(c.segment, {.body = body});
    server_.redirect(c.moved, other_.url(c.listed));

    MediaStartRequest request;
    request.master_url = server_.url(c.moved);
    request.protocol = c.protocol;
    auto started = start_media_download(core().media_engine(), std::move(request));
    ASSERT_TRUE(started.ok()) << core_error_message(started.error());
    ASSERT_TRUE(events_->wait_for_status(started->id, DownloadStatus::Completed)) << logs_.dump();
    EXPECT_EQ(read_file(destination() / stored(started->id).filename), body.bytes());
    EXPECT_FALSE(other_.requests_to(c.segment).empty()) << seen(other_);
  }
}

// The page context is kept with the record: a paused stream resumed asks
// its playlist and segments with the same Cookie and Referer as at first.
TEST_F(MediaOriginTest, AResumedStreamKeepsItsPageContext) {
  const std::string url = serve_synthetic_stream(2);
  server_.modify("/s/seg1.ts", [](Resource& resource) {
    resource.stall = Stall{.after_bytes = 10, .attempts = 1};
  });
  MediaStartRequest request;
  request.master_url = url;
  request.cookies = cookies;
  request.referrer = page;
  auto started = start_media_download(core().media_engine(), std::move(request));
  ASSERT_TRUE(started.ok()) << core_error_message(started.error());
  const Uuid id = started->id;
  ASSERT_TRUE(server_.wait_for_stalls(1));
  ASSERT_TRUE(core().pause_download(id).ok());
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Paused)) << logs_.dump();
  const std::size_t before = server_.requests().size();

  ASSERT_TRUE(core().resume_download(id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_GT(server_.requests().size(), before);
  for (const auto& sent : server_.requests()) {
    EXPECT_EQ(sent.header("Cookie"), cookies) << seen(server_);
    EXPECT_EQ(sent.header("Referer"), page) << seen(server_);
  }
}

}  // namespace
}  // namespace velmora::testkit
