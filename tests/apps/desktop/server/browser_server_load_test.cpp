/*
 * Puts the browser integration server under two kinds of load: many overlapping readers while one
 * write request waits for its answer, and a long run of damaged HTTP requests and random WebSocket
 * frames. For the second, one seeded generator is passed by reference through the HTTP mutator and
 * the frame builder, so each draw shifts all later ones and the order of calls is part of what a
 * seed replays. Individual replies to damaged input are not checked; the verdict comes from
 * ordinary requests sent at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/apps/desktop/server/server_fixture.hpp"

namespace velmora::testkit {
namespace {

using Load = BrowserServerFixture;

// Status polling must not starve the extension's pause: with readers
// overlapping all the time, a lock that prefers readers would answer the
// pause only after the polling stopped.
TEST_F(Load, APauseIsAnsweredWhilePollingGoesOn) {
  for (int i = 0; i < 200; ++i) store_download(DownloadStatus::Paused, "f" + std::to_string(i));
  const Download target = store_download(DownloadStatus::Queued);

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> polls{0};
  // Pollers only count bad statuses here; the total is judged after they are joined, when it can
  // no longer change.
  std::atomic<std::size_t> failures{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 8; ++i) {
    pollers.emplace_back([&] {
      BrowserHttpClient client(port());
      while (!stop.load()) {
        if (client.request("GET", "/api/downloads").status != 200) ++failures;
        ++polls;
      }
    });
  }
  while (polls.load() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const auto paused =
      browser_request(port(), "POST", "/api/downloads/" + uuid_text(target.id) + "/pause");
  // Each of the 8 pollers can have at most one request under way at this moment. Of the 16 further
  // polls awaited below, at least 8 therefore began after the pause was answered.
  const std::size_t at_answer = polls.load();
  // Polling was still going on when the pause was answered.
  while (polls.load() < at_answer + 16) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  // Join before the expectations: the threads hold references to this test's locals, and
  // destroying a joinable std::thread ends the process.
  for (auto& t : pollers) t.join();
  EXPECT_EQ(paused.body, R"({"success":true,"error":null})");
  EXPECT_EQ(failures.load(), 0u);
}

// Mutations of valid requests: the server answers or closes, never hangs
// or falls over, and still answers /ping afterwards.
std::string mutate(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(random() % 4);
  // Truncation or erasure can leave the text empty, and the modulo below would then divide by
  // zero, so the loop stops early.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = random() % text.size();
    switch (kind(random)) {
      case 0:
        text[at] = static_cast<char>(byte(random));
        break;
      case 1:
        // A count that runs past the end is cut to what remains.
        text.erase(at, 1 + random() % 8);
        break;
      case 2:
        text.insert(at, std::string(1 + random() % 8, static_cast<char>(byte(random))));
        break;
      case 3:
        text.resize(at);
        break;
      case 4:
        // Repeats up to 64 bytes in place, which can double a header line or part of a body.
        text.insert(at, text.substr(at, std::min<std::size_t>(64, text.size() - at)));
        break;
      default:
        text.insert(at, "\r\n");
        break;
    }
  }
  return text;
}

// Builds one to four items, each either up to 31 bytes of noise or a WebSocket frame whose length
// field matches its payload. Noise has no frame boundary, so the frames after it may be read out
// of step.
std::string random_frames(std::mt19937& random) {
  std::string out;
  const int frames = 1 + static_cast<int>(random() % 4);
  for (int f = 0; f < frames; ++f) {
    if (random() % 5 == 0) {  // plain noise
      for (int i = 0, n = static_cast<int>(random() % 32); i < n; ++i) {
        out += static_cast<char>(random());
      }
      continue;
    }
    // Only the one-in-three wide draw can reach 126 and so use the extended length form.
    const std::size_t length = random() % 3 == 0 ? random() % 300 : random() % 20;
    // The top bit is FIN, the low four the opcode. Three quarters of the frames are text (1) or
    // ping (9), the rest any of the 16 values. Pings may come out fragmented or longer than 125
    // bytes, both of which the protocol forbids.
    out += static_cast<char>((random() % 2 ? 0x80 : 0) |
                             (random() % 4 == 0 ? random() % 16 : (random() % 2 ? 1 : 9)));
    // One frame in eight goes out unmasked, which the protocol does not allow from a client.
    const bool masked = random() % 8 != 0;
    if (length < 126) {
      out += static_cast<char>((masked ? 0x80 : 0) | length);
    } else {
      // The marker 126 announces a 16-bit big-endian length: 299 is sent as 0x01 0x2B.
      out += static_cast<char>((masked ? 0x80 : 0) | 126);
      out += static_cast<char>(length >> 8);
      out += static_cast<char>(length & 0xFF);
    }
    if (masked)
      for (int i = 0; i < 4; ++i) out += static_cast<char>(random());
    // The payload is not XORed with the mask, since random bytes unmask to random bytes anyway.
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>(random());
  }
  return out;
}

// Every mutation comes from one seed. VELMORA_FUZZ_SEED picks another, so
// that a developer can try many (under a sanitizer, say) and replay the one
// that found something: each failure names it.
std::uint32_t fuzz_seed() {
  const char* text = std::getenv("VELMORA_FUZZ_SEED");
  if (text == nullptr || *text == '\0') return 20261214;
  // Text that does not start with a number gives seed 0.
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// This process's resident memory, server and clients together.
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number parser skips the padding after the label and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  }
  // Zero means that the figure could not be read.
  return 0;
}

TEST_F(Load, TenThousandMalformedRequestsAndFramesLeaveTheServerAnswering) {
  const std::uint32_t seed = fuzz_seed();
  SCOPED_TRACE("VELMORA_FUZZ_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string h = "Host: " + host() + "\r\n";
  const std::vector<std::string> seeds{
      "GET /ping HTTP/1.1\r\n" + h + "\r\n",
      "GET /api/status HTTP/1.1\r\n" + h +
          "Origin: chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn\r\n\r\n",
      "POST /api/show-dialog HTTP/1.1\r\n" + h +
          "Content-Type: application/json\r\nContent-Length: 42\r\n\r\n"
          R"({"url":"https://a.test/x.m3u8","cookies":1})",
      "POST /api/media/download HTTP/1.1\r\n" + h +
          "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
          "4b\r\n"
          R"({"media":["i","p",null,"m","hls",[["u","l",1,2,3,"c",true,4]]],"queue_id":"x"})"
          "\r\n0\r\n\r\n",
      "POST /api/downloads/6ba7b810-9dad-11d1-80b4-00c04fd430c8/cancel HTTP/1.1\r\n" + h +
          "Content-Length: 0\r\n\r\n",
      "OPTIONS /anything HTTP/1.1\r\n" + h + "Access-Control-Request-Method: POST\r\n\r\n",
  };
  // Sent unmutated, so that the random bytes test frame handling rather than the handshake.
  const std::string upgrade = "GET /ws HTTP/1.1\r\n" + h +
                              "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                              "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  constexpr int rounds = 10'000;
  // Measured, never asserted: kept in the test's XML report.
  RecordProperty("resident_kib_before", std::to_string(resident_kib()));
  for (int i = 0; i < rounds; ++i) {
    // One round in four sends frames: 2,500 of the 10,000.
    if (i % 4 == 3) {
      raw_ws_exchange(port(), upgrade, random_frames(random));
    } else {
      raw_exchange(port(), mutate(seeds[random() % seeds.size()], random),
                   std::chrono::milliseconds(2000), true);
    }
  }
  RecordProperty("resident_kib_after", std::to_string(resident_kib()));
  EXPECT_EQ(get("/ping").body, "pong");
  EXPECT_EQ(get("/api/status").status, 200u);
}

}  // namespace
}  // namespace velmora::testkit
