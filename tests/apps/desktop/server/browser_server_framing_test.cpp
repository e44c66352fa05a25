#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/state/hand_over_book.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"

namespace velmora::testkit {
namespace {

using Framing = BrowserServerFixture;

// The status line's code, or "closed" when nothing came back.
std::string status_of(const std::string& answer) {
  if (answer.empty()) return "closed";
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return "garbled: " + answer.substr(0, 40);
  return answer.substr(9, 3);
}

std::string repeated(char c, std::size_t count) {
  return std::string(count, c);
}

// Requests around each limit of what a request's head and a chunked body's
// trailer may hold. Beast stores a field of 65,534 bytes or more only by
// throwing, which once ended the program from a trailer: every form is
// answered or closed, and the server answers /ping after each.
TEST_F(Framing, HeadersAndTrailersAroundEachLimitNeverEndTheServer) {
  const std::string h = "Host: " + host() + "\r\nConnection: close\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // A chunked body "{}" (or nothing), then the trailer section.
  auto with_trailer = [&](std::string head, std::string body, std::string trailer) {
    std::string bytes = head + h + chunked + "\r\n";
    if (!body.empty()) bytes += fmt::format("{:x}\r\n{}\r\n", body.size(), body);
    return bytes + "0\r\n" + trailer + "\r\n";
  };
  std::string many_trailers;
  for (int i = 0; i < 5000; ++i) many_trailers += fmt::format("T{}: v\r\n", i % 10);
  std::string too_many_trailers;
  for (int i = 0; i < 20000; ++i) too_many_trailers += "T: v\r\n";
  const std::string get_ping = "GET /ping HTTP/1.1\r\n";
  const std::string get_status = "GET /api/status HTTP/1.1\r\n";
  const std::string post_dialog = "POST /api/show-dialog HTTP/1.1\r\n" + json;
  const std::string dialog_body = R"({"url":"https://a.test/f"})";

  struct Case {
    std::string name;
    std::string bytes;
    std::string status;  // the answer's status, or "closed"
  };
  const std::vector<Case> cases = {
      // No route reads a trailer: it is dropped, whatever its size, as long
      // as the trailer section fits the read buffer.
      {"trailer value of 65,533 bytes",
       with_trailer(get_ping, "", "X: " + repeated('a', 65533) + "\r\n"), "200"},
      {"trailer value of 65,534 bytes",
       with_trailer(get_ping, "", "X: " + repeated('a', 65534) + "\r\n"), "200"},
      {"trailer value of 65,534 bytes on /api/status",
       with_trailer(get_status, "", "X: " + repeated('a', 65534) + "\r\n"), "200"},
      {"trailer value of 65,534 bytes on /api/show-dialog",
       with_trailer(post_dialog, dialog_body, "X: " + repeated('a', 65534) + "\r\n"), "200"},
      {"trailer name of 65,534 bytes", with_trailer(get_ping, "", repeated('n', 65534) + ": v\r\n"),
       "200"},
      {"trailer section over the read buffer",
       with_trailer(get_ping, "", "X: " + repeated('a', 100000) + "\r\n"), "431"},
      {"5,000 trailers", with_trailer(get_ping, "", many_trailers), "200"},
      {"20,000 trailers", with_trailer(get_ping, "", too_many_trailers), "431"},
      // A folded line is refused wherever it stands (RFC 9112 5.2).
      {"obs-fold in a trailer", with_trailer(get_ping, "", "X: a\r\n folded\r\n"), "400"},
      // The header limit (64 KiB) keeps a field the message cannot hold out.
      {"header value just under the header limit",
       get_ping + h + "X: " + repeated('a', 65400) + "\r\n\r\n", "200"},
      {"header value of 65,534 bytes", get_ping + h + "X: " + repeated('a', 65534) + "\r\n\r\n",
       "431"},
      {"header name of 65,534 bytes", get_ping + h + repeated('n', 65534) + ": v\r\n\r\n", "431"},
      {"many headers over the limit",
       get_ping + h +
           [] {
             std::string many;
             for (int i = 0; i < 12000; ++i) many += "A: b\r\n";
             return many;
           }() +
           "\r\n",
       "431"},
      {"short obs-fold in a header", get_ping + h + "X: a\r\n folded\r\n\r\n", "400"},
      {"obs-fold of 5,000 bytes in a header",
       get_ping + h + "X: a\r\n " + repeated('b', 5000) + "\r\n\r\n", "431"},
      // A chunk-size line is read whole before it is parsed; a body that
      // cannot be read fails the JSON route that needs it.
      {"chunk-size line of 10,000 digits",
       post_dialog + h + chunked + "\r\n" + repeated('1', 10000) + "\r\n", "400"},
      {"chunk-size line of 10,000 zeros",
       post_dialog + h + chunked +
           fmt::format("\r\n{:x}\r\n{}\r\n", dialog_body.size(), dialog_body) +
           repeated('0', 10000) + "\r\n\r\n",
       "200"},
      {"chunk-size line over the read buffer",
       post_dialog + h + chunked + "\r\n" + repeated('1', 100000) + "\r\n", "431"},
      {"chunk extension of 60,000 bytes",
       get_ping + h + chunked + "\r\n1;e=" + repeated('x', 60000) + "\r\na\r\n0\r\n\r\n", "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = raw_exchange(port(), c.bytes, std::chrono::milliseconds(1000), true);
    EXPECT_EQ(status_of(answer), c.status);
    EXPECT_EQ(get("/ping").body, "pong");
  }
}

// A body whose last coding is not chunked has no end the server can find
// (RFC 9112 6.3): the request gets 400 and the connection closes, so the
// body is never read as a request of its own.
TEST_F(Framing, ATransferEncodingThatDoesNotEndInChunkedIsRefusedAndCloses) {
  const std::string head = "GET /ping HTTP/1.1\r\nHost: " + host() + "\r\n";
  const std::string smuggled = "GET /api/status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string status;
    std::size_t answers;  // status lines that come back
  };
  const Case cases[] = {
      {"gzip alone", head + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, "400", 1},
      {"identity", head + "Transfer-Encoding: identity\r\n\r\n" + smuggled, "400", 1},
      {"chunked before gzip", head + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, "400",
       1},
      {"an empty coding", head + "Transfer-Encoding: \r\n\r\n" + smuggled, "400", 1},
      {"gzip with a length",
       head + "Transfer-Encoding: gzip\r\nContent-Length: 0\r\n\r\n" + smuggled, "400", 1},
      {"chunked with a length",
       head + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + chunked_body, "400", 1},
      {"chunked last", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body + smuggled,
       "200", 2},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body + smuggled, "200", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = raw_exchange(port(), c.bytes, std::chrono::milliseconds(1000), true);
    EXPECT_EQ(status_of(answer), c.status);
    std::size_t answers = 0;
    for (auto at = answer.find("HTTP/1.1 "); at != std::string::npos;
         at = answer.find("HTTP/1.1 ", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, c.answers) << answer;
    if (c.status == "400") EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
  EXPECT_EQ(get("/ping").body, "pong");
}

// One reading of each request: a request whose framing a proxy before us
// could read otherwise gets 400 and the connection closes at once, so the
// bytes after it never run as a request of their own. A folded line
// ("chunked" continued by " gzip") is read by some as the coding "chunked"
// and by others not (RFC 9112 5.2); HTTP/1.0 has no transfer codings, so
// its reader frames the body by the connection's end (RFC 9112 6.1). Here
// the hidden request pauses a download.
TEST_F(Framing, AFoldedLineOrAnHttp10TransferCodingClosesBeforeAHiddenRequest) {
  const Download queued = store_download(DownloadStatus::Queued);
  const std::string hidden =
      fmt::format("POST /api/downloads/{}/pause HTTP/1.1\r\nHost: {}\r\nContent-Length: 0\r\n\r\n",
                  uuid_text(queued.id), host());
  const std::string get11 = "GET /ping HTTP/1.1\r\nHost: " + host() + "\r\n";
  const std::string get10 = "GET /ping HTTP/1.0\r\nHost: " + host() + "\r\n";
  const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"chunked folded into gzip",
       get11 + "Transfer-Encoding: chunked\r\n gzip\r\n\r\n" + chunked_body + hidden},
      {"chunked folded into gzip by a tab",
       get11 + "Transfer-Encoding: chunked\r\n\tgzip\r\n\r\n" + chunked_body + hidden},
      {"chunked on a folded line of its own",
       get11 + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked_body + hidden},
      {"a folded field before a length",
       get11 + "X-Note: a\r\n b\r\nContent-Length: 0\r\n\r\n" + hidden},
      {"HTTP/1.0 chunked and kept alive",
       get10 + "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body +
           hidden},
      {"HTTP/1.0 gzip then chunked and kept alive",
       get10 + "Connection: keep-alive\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body +
           hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer answer = raw_exchange_until_closed(port(), c.bytes);
    EXPECT_EQ(status_of(answer.bytes), "400");
    EXPECT_EQ(answer.bytes.find("HTTP/1.1 ", 1), std::string::npos) << answer.bytes;
    EXPECT_NE(answer.bytes.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(answer.closed);
  }
  const auto stored = core_->download_manager->pool()->get_download(queued.id);
  ASSERT_TRUE(stored.ok() && stored.value().has_value());
  EXPECT_EQ(stored.value()->status, DownloadStatus::Queued);
  // The same pause, sent plainly, acts: the hidden one was never read.
  EXPECT_EQ(raw_exchange(port(), hidden).find("HTTP/1.1 200"), 0u);
  EXPECT_TRUE(eventually_true([&] {
    const auto now = core_->download_manager->pool()->get_download(queued.id);
    return now.ok() && now.value() && now.value()->status == DownloadStatus::Paused;
  }));
}

// A body that cannot be read (here a chunk size that is no number) is
// refused on every route before it acts: a pause with a broken chunk once
// paused and answered 200.
TEST_F(Framing, EveryRouteRefusesABodyItCouldNotReadBeforeActing) {
  auto book = std::make_shared<HandOverBook>();
  server_->stop();
  BrowserServer::Options options;
  options.hand_overs = book;
  start_server(options);
  const Download queued = store_download(DownloadStatus::Queued);
  const std::string id = uuid_text(queued.id);
  const std::string hand_over = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  struct Case {
    std::string method;
    std::string target;
  };
  const Case cases[] = {
      {"GET", "/ping"},
      {"POST", "/api/status"},
      {"GET", "/api/queues"},
      {"POST", "/api/downloads"},
      {"POST", "/api/downloads/" + id + "/pause"},
      {"POST", "/api/downloads/" + id + "/resume"},
      {"POST", "/api/downloads/" + id + "/cancel"},
      {"POST", "/api/show-dialog"},
      {"POST", "/api/show-dialog/batch"},
      {"POST", "/api/media/download"},
      {"POST", "/api/hand-overs/" + hand_over},
      {"POST", "/api/hand-overs/" + hand_over + "/withdraw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string answer =
        raw_exchange(port(),
                     c.method + " " + c.target + " HTTP/1.1\r\nHost: " + host() +
                         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "zz\r\n{}\r\n0\r\n\r\n",
                     std::chrono::milliseconds(1000), true);
    EXPECT_EQ(status_of(answer), "400");
    EXPECT_NE(answer.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos)
        << answer;
  }
  // The WebSocket is not opened either.
  const std::string upgrade = raw_exchange(
      port(),
      "GET /ws HTTP/1.1\r\nHost: " + host() +
          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      std::chrono::milliseconds(1000), true);
  EXPECT_EQ(status_of(upgrade), "400");
  // Nothing acted: the download keeps its state, no dialog opened, and the
  // hand-over was never withdrawn.
  const auto stored = core_->download_manager->pool()->get_download(queued.id);
  ASSERT_TRUE(stored.ok() && stored.value().has_value());
  EXPECT_EQ(stored.value()->status, DownloadStatus::Queued);
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_FALSE(book->outcome(hand_over).has_value());
  EXPECT_EQ(get("/ping").body, "pong");
}

// A client that waits for leave to send its body gets "100 Continue" once
// the headers pass, and only then.
TEST_F(Framing, ExpectContinueIsAnsweredBeforeTheBodyOfAnAcceptedRequest) {
  const std::string h = "Host: " + host() + "\r\nConnection: close\r\n";
  const std::string body = R"({"url":"https://a.test/f"})";
  auto request = [&](std::string_view version, std::string_view type) {
    return fmt::format(
        "POST /api/show-dialog HTTP/{}\r\n{}Content-Type: {}\r\nContent-Length: {}\r\n"
        "Expect: 100-continue\r\n\r\n",
        version, h, type, body.size());
  };
  struct Case {
    const char* name;
    std::string head;
    std::string first_line;  // of everything that comes back
    bool interim;            // a "100 Continue" comes before the answer
  };
  const Case cases[] = {
      {"accepted", request("1.1", "application/json"), "HTTP/1.1 100 Continue", true},
      {"settled by its headers", request("1.1", "text/plain"),
       "HTTP/1.1 415 Unsupported Media Type", false},
      {"HTTP/1.0 knows no 100", request("1.0", "application/json"), "HTTP/1.1 200 OK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        raw_exchange(port(), c.head + body, std::chrono::milliseconds(1000), true);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.first_line);
    EXPECT_EQ(answer.find(" 100 Continue") != std::string::npos, c.interim);
  }
}

}  // namespace
}  // namespace velmora::testkit
