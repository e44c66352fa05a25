#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "tests/apps/desktop/server/server_fixture.hpp"

namespace velmora::testkit {
namespace {

class WebSocket : public BrowserServerFixture {
 protected:
  // Connects and waits until the connection has subscribed, so events sent
  // afterwards reach it.
  std::unique_ptr<BrowserWsClient> subscribed() {
    const auto before = core_->event_tx.receiver_count();
    auto ws = BrowserWsClient::connect(port());
    EXPECT_NE(ws, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + client_limit;
    while (core_->event_tx.receiver_count() <= before &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(core_->event_tx.receiver_count(), before);
    return ws;
  }

  // A close frame's payload: the code, big-endian, then the reason.
  static std::string close_payload(std::uint16_t code, std::string_view reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} +
           std::string(reason);
  }
  // The server's close frame with `code` alone.
  static std::string close_with(std::uint16_t code) {
    return std::string{'\x88', '\x02'} + close_payload(code);
  }
  // How the server answers a masked close frame (key 0) carrying `payload`
  // on a fresh WebSocket: its close frame, whatever texts came first, or ""
  // when none came.
  std::string close_answer(const std::string& payload) {
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host() +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                "Sec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const std::string frame =
        std::string{'\x88', static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0} + payload;
    const std::string answer = raw_ws_exchange(port(), upgrade, frame);
    const auto close_at = answer.find(std::string{'\x88', '\x02'});
    return close_at == std::string::npos ? "" : answer.substr(close_at, 4);
  }

  const Uuid id = *parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const std::string sid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
};

TEST_F(WebSocket, HandshakeRefusalsCarryTheirTexts) {
  const ClientHeaders good{{"Connection", "keep-alive, Upgrade"},
                           {"Upgrade", "WebSocket"},
                           {"Sec-WebSocket-Version", "13"},
                           {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto without = [&](std::string_view name, std::optional<std::string> replacement = {}) {
    ClientHeaders headers;
    for (const auto& h : good) {
      if (h.first != name)
        headers.push_back(h);
      else if (replacement)
        headers.emplace_back(h.first, *replacement);
    }
    return headers;
  };
  struct Case {
    ClientHeaders headers;
    unsigned status;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{
           {without("Connection"), 400, "Connection header did not include 'upgrade'"},
           {without("Upgrade", "h2c"), 400, "`Upgrade` header did not include 'websocket'"},
           {without("Sec-WebSocket-Version", "8"), 400,
            "`Sec-WebSocket-Version` header did not include '13'"},
           {without("Sec-WebSocket-Key"), 400, "`Sec-WebSocket-Key` header missing"},
       }) {
    const auto r = browser_request(port(), "GET", "/ws", c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(browser_request(port(), "HEAD", "/ws", good).status, 405u);
  // HTTP/1.0 cannot hand the connection over.
  const auto old = raw_exchange(
      port(), "GET /ws HTTP/1.0\r\nHost: " + host() +
                  "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: "
                  "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(old.substr(0, 12), "HTTP/1.1 426");
  EXPECT_NE(old.find("WebSocket request couldn't be upgraded since no upgrade state was present"),
            std::string::npos);
}

TEST_F(WebSocket, AcceptedWithoutASubprotocol) {
  const auto reply = raw_exchange(
      port(), "GET /ws HTTP/1.1\r\nHost: " + host() +
                  "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: "
                  "13\r\nSec-WebSocket-Protocol: chat\r\nSec-WebSocket-Key: "
                  "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 101");
  EXPECT_NE(reply.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
  EXPECT_EQ(reply.find("Sec-WebSocket-Protocol"), std::string::npos);
}

TEST_F(WebSocket, PingsAreAnsweredAndOtherInputIgnored) {
  auto ws = subscribed();
  ASSERT_NE(ws, nullptr);
  for (const char* text : {"PING", "pong", "pingx", "hello"}) ws->send_text(text);
  ws->send_binary("ping");
  for (const char* text : {"ping", " ping\n", "\"ping\""}) {
    ws->send_text(text);
    EXPECT_EQ(ws->read().data, "\"pong\"") << text;
  }
  ws->send_ping("abc");
  const auto echoed = ws->read();
  EXPECT_EQ(echoed.kind, BrowserWsClient::Message::Kind::text);
  EXPECT_EQ(echoed.data, "abc");
  ws->send_ping("\xFF");
  EXPECT_EQ(ws->read().data, "\xEF\xBF\xBD");
  ws->send_ping("");
  EXPECT_EQ(ws->read().data, "");
  EXPECT_EQ(ws->pongs().front(), "abc");
}

TEST_F(WebSocket, FourEventKindsReachEveryConnectionOnce) {
  auto first = subscribed();
  auto second = subscribed();
  ASSERT_TRUE(first && second);
  core_->event_tx.send(events::SegmentProgress{id, 0, 1});
  core_->event_tx.send(events::QueueStarted{id});
  core_->event_tx.send(events::DownloadProgress{id, 5, std::nullopt, 7, std::nullopt});
  core_->event_tx.send(events::DownloadStatusChanged{id, DownloadStatus::Failed, "Timeout"});
  core_->event_tx.send(events::Error{"Timeout", "context"});
  const std::vector<std::string> expected{
      R"({"type":"progress","id":")" + sid + R"(","downloaded":5,"speed":7})",
      R"({"type":"status_changed","id":")" + sid + R"(","status":"failed","message":"Timeout"})",
      R"({"type":"error","message":"Timeout"})"};
  for (auto* ws : {first.get(), second.get()}) {
    for (const auto& text : expected) EXPECT_EQ(ws->read().data, text);
    ws->send_text("ping");
    EXPECT_EQ(ws->read().data, "\"pong\"");  // nothing else was queued before it
  }
  first->close();
  core_->event_tx.send(events::Error{"again", std::nullopt});
  EXPECT_EQ(second->read().data, R"({"type":"error","message":"again"})");
}

TEST_F(WebSocket, ALaggingReceiverClosesTheConnectionWith1013) {
  auto slow = subscribed();
  ASSERT_TRUE(slow);
  // The slow client reads nothing while far more events than the channel,
  // the queue and the socket buffers hold go out.
  constexpr std::size_t sent = 200'000;
  for (std::size_t i = 0; i < sent; ++i) {
    core_->event_tx.send(events::DownloadProgress{id, i, std::nullopt, 1, std::nullopt});
  }
  std::size_t texts = 0;
  BrowserWsClient::Message last;
  for (;;) {
    last = slow->read();
    if (last.kind != BrowserWsClient::Message::Kind::text) break;
    ++texts;
  }
  EXPECT_EQ(last.kind, BrowserWsClient::Message::Kind::closed) << last.data;
  EXPECT_EQ(last.close_code, 1013);
  EXPECT_LT(texts, sent);
  EXPECT_EQ(get("/ping").body, "pong");
}

// A close frame's code comes back as the echo of a valid one, and as 1002
// (protocol error) for one that RFC 6455 leaves undefined or reserves.
TEST_F(WebSocket, ACloseWithAnUndefinedCodeIsAnsweredWithAProtocolError) {
  struct Case {
    std::uint16_t sent;
    std::uint16_t answered;
  };
  const Case cases[] = {// Defined by RFC 6455 for a peer to send: echoed.
                        {1000, 1000},
                        {1001, 1001},
                        {1002, 1002},
                        {1003, 1003},
                        {1007, 1007},
                        {1008, 1008},
                        {1009, 1009},
                        {1010, 1010},
                        {1011, 1011},
                        {3000, 3000},
                        {4999, 4999},
                        // Reserved, never sent, or left undefined: a protocol error.
                        {0, 1002},
                        {999, 1002},
                        {1004, 1002},
                        {1005, 1002},
                        {1006, 1002},
                        {1012, 1002},
                        {1013, 1002},
                        {1014, 1002},
                        {1015, 1002},
                        {1016, 1002},
                        {2999, 1002},
                        {5000, 1002},
                        {65535, 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(close_answer(close_payload(c.sent)), close_with(c.answered));
  }
  EXPECT_EQ(get("/ping").body, "pong");
}

// RFC 6455 lets a close frame carry no code at all: it is answered 1000, as
// a close of 1000. A reason that is not UTF-8 is data that does not match
// its type: 1007, as for a text message, where the layer said 1002; a code
// RFC 6455 does not define is refused with 1002 first.
TEST_F(WebSocket, ACloseWithoutACodeOrWithABadReasonGetsTheRfcAnswer) {
  struct Case {
    const char* name;
    std::string payload;
    std::uint16_t answered;
  };
  const Case cases[] = {
      {"no code", "", 1000},
      {"a code and a reason", close_payload(1000, "bye"), 1000},
      {"a reason that is not UTF-8", close_payload(1000, "\xFF\xFE"), 1007},
      {"an overlong form in the reason", close_payload(1001, "ok\xC0\x80"), 1007},
      {"a private code with a bad reason", close_payload(4000, "\xED\xA0\x80"), 1007},
      {"an undefined code with a bad reason", close_payload(5000, "\xFF"), 1002},
      {"an unregistered code with a bad reason", close_payload(1013, "\xFF"), 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(close_answer(c.payload), close_with(c.answered));
  }
  EXPECT_EQ(get("/ping").body, "pong");
}

}  // namespace
}  // namespace velmora::testkit
