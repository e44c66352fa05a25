// Bodies handed on in chunks longer than libcurl's own 16 KiB fragments.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "core/net/http_client.hpp"
#include "tests/core/net/direct_client.hpp"
#include "tests/support/test_server.hpp"
#include "types/settings.hpp"

namespace velmora {
namespace {

using testkit::Body;
using testkit::direct_client;
using testkit::Framing;
using testkit::TestServer;

// 131072 bytes, eight times a 16 KiB fragment, so a gathered chunk can be told from a single
// fragment by its length.
constexpr std::size_t kChunk = 128 * 1024;

class HttpBodyChunksTest : public ::testing::Test {
 protected:
  // Builds a request whose sink records each chunk in the fixture. The sink captures this, so the
  // fixture must outlive the transfer.
  HttpRequest streaming(std::string path) {
    HttpRequest request;
    request.url = server_.url(path);
    request.timeout = TimeoutRule::stall;
    request.body_chunk_bytes = kChunk;
    request.on_body = [this](std::span<const std::byte> chunk) {
      received_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      longest_ = std::max(longest_.load(), chunk.size());
      // Stored after the append, so a count seen by another thread covers bytes already received.
      arrived_ = received_.size();
      return true;
    };
    return request;
  }

  TestServer server_;
  std::string received_;
  // The two counters are atomic because a test may poll them while a transfer thread runs the
  // sink. The string beside them is not, and is read only once that thread is joined.
  std::atomic<std::size_t> longest_{0};
  std::atomic<std::size_t> arrived_{0};
};

TEST_F(HttpBodyChunksTest, GathersFragmentsIntoChunksOfAtMostTheAskedLength) {
  const Body body = Body::generated(3'000'000, 11);
  for (const Framing framing : {Framing::content_length, Framing::chunked}) {
    SCOPED_TRACE(static_cast<int>(framing));
    // The sink's records last across both framings, so they are reset before each transfer.
    received_.clear();
    longest_ = 0;
    server_.serve("/file", {.body = body, .framing = framing});
    const auto response = direct_client().perform(streaming("/file"));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->stopped, HttpStop::none);
    EXPECT_EQ(testkit::sha256_hex(received_), body.sha256_hex());
    EXPECT_LE(longest_, kChunk);
    // One chunk above 16 KiB is enough to prove gathering; the upper bound alone would also pass
    // with no gathering at all.
    EXPECT_GT(longest_, 16u * 1024) << "fragments were handed on one by one";
  }
}

TEST_F(HttpBodyChunksTest, HandsOnWhatHasArrivedBeforeWaitingForMore) {
  const Body body = Body::generated(200'000, 3);
  // The server sends 1000 bytes and then pauses, far less than the 131072 that fill a chunk, so a
  // client waiting for a full chunk would deliver nothing here.
  server_.serve("/slow", {.body = body, .stall = testkit::Stall{.after_bytes = 1000}});
  std::optional<Result<HttpResponse, HttpError>> outcome;
  std::thread transfer([&] { outcome.emplace(direct_client().perform(streaming("/slow"))); });

  ASSERT_TRUE(server_.wait_for_stalls(1));
  // The real-time limit only keeps a broken client from hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (arrived_ < 1000 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(arrived_, 1000u) << "the first bytes were held back until more came";
  // Released before the join, because the transfer cannot end while the server holds back the
  // other 199,000 bytes.
  server_.release_stalls();
  transfer.join();

  ASSERT_TRUE(outcome->ok()) << outcome->error().message;
  EXPECT_EQ(outcome->value().stopped, HttpStop::none);
  EXPECT_EQ(received_, body.bytes());
}

TEST_F(HttpBodyChunksTest, ASinkRefusingAGatheredChunkStopsTheTransfer) {
  // Shorter than one chunk, so it is handed on only once the read is over.
  server_.serve("/short", {.body = Body::generated(40'000)});
  HttpRequest request = streaming("/short");
  std::size_t calls = 0;
  request.on_body = [&](std::span<const std::byte>) {
    ++calls;
    return false;
  };
  const auto response = direct_client().perform(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  // A refusal by the sink is a successful result with a stop reason, not an error, even when it
  // falls on the last chunk.
  EXPECT_EQ(response->stopped, HttpStop::by_sink);
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace velmora
