// The limits of every playlist, manifest and segment request: a stalled
// server must never hold a start or a run forever, and a long stream must
// never be cut for taking long.

#include "core/media/media_http.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/media/media_fetch.hpp"

namespace velmora {
namespace {

TEST(MediaRequestLimits, ConnectWithinThirtySecondsAndAbortBelowOneBytePerSecondFor120s) {
  ProxySettings manual;
  manual.mode = "manual";
  manual.http_proxy = "http://127.0.0.1:3128";
  const auto engine = build_http_client(manual);
  ASSERT_TRUE(engine.ok());
  const HttpClient client = media_client_for(*engine);
  EXPECT_EQ(client.config().connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(client.config().stall_timeout, std::chrono::seconds(120));
  EXPECT_EQ(client.config().user_agent, std::string(kDefaultUserAgent));
  // The engine's proxy choice, never the environment's in its place.
  EXPECT_EQ(client.config().proxy.source, ProxySource::manual);
  ASSERT_TRUE(client.config().proxy.http.has_value());
  EXPECT_EQ(client.config().proxy.http->address, "http://127.0.0.1:3128");

  const MediaRequestHeaders headers =
      media_request_headers("https://cdn.example/index.m3u8", "a=1", "https://page.example/");
  struct Case {
    const char* name;
    HttpRequest request;
  };
  for (const Case& c :
       {Case{"playlist", media_text_request("https://cdn.example/index.m3u8", headers)},
        Case{"segment", media_segment_request("https://cdn.example/seg1.ts", headers)}}) {
    SCOPED_TRACE(c.name);
    // The stall rule, never a limit on the whole request (nor none at all).
    EXPECT_EQ(c.request.timeout, TimeoutRule::stall);
    EXPECT_EQ(c.request.method, HttpMethod::get);
    EXPECT_EQ(c.request.page, headers);
  }
  EXPECT_EQ(media_text_request("https://cdn.example/a.mpd", {}).body_limit, kMaxMediaTextBytes);
}

}  // namespace
}  // namespace velmora
