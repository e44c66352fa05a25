#pragma once

// A client of the browser integration server for tests, in C++ like the
// server: HTTP/1.1 requests on a kept-alive connection, raw bytes for
// malformed input, and a WebSocket client. Beast lives only in the .cpp.
// Every wait has a real-time limit that only keeps a broken test from
// hanging.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testkit {

using ClientHeaders = std::vector<std::pair<std::string, std::string>>;

struct ClientResponse {
  unsigned status = 0;  // 0: no answer (closed or timed out)
  ClientHeaders headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

inline constexpr std::chrono::milliseconds client_limit{10'000};

class BrowserHttpClient {
 public:
  explicit BrowserHttpClient(std::uint16_t port);
  ~BrowserHttpClient();

  // Sends Host 127.0.0.1:<port> unless `headers` names a Host (an empty
  // value leaves the header out).
  ClientResponse request(std::string_view method, std::string_view target,
                         const ClientHeaders& headers = {}, std::string body = {});
  bool is_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One request on a connection of its own.
ClientResponse browser_request(std::uint16_t port, std::string_view method, std::string_view target,
                               const ClientHeaders& headers = {}, std::string body = {});

// Writes `bytes` as they are and returns whatever comes back until the
// server closes or `quiet` passes without anything new. With `half_close`
// the client ends its side after writing, as a finished client would.
std::string raw_exchange(std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                         bool half_close = false);

// Writes `bytes` as they are, keeping its own side open, and reads until
// the server closes the connection (`closed`) or client_limit passes with
// nothing new.
struct RawAnswer {
  std::string bytes;
  bool closed = false;
};
RawAnswer raw_exchange_until_closed(std::uint16_t port, std::string_view bytes);

// Upgrades with `upgrade` (a whole request), then writes `frames` as raw
// bytes, ends its side and returns what came back after the 101.
std::string raw_ws_exchange(std::uint16_t port, std::string_view upgrade, std::string_view frames,
                            std::chrono::milliseconds quiet = std::chrono::milliseconds(2000));

class BrowserWsClient {
 public:
  struct Message {
    enum class Kind { text, binary, closed, timeout, error } kind = Kind::timeout;
    std::string data;  // the text, or a close's reason
    std::uint16_t close_code = 0;
  };

  // Connects and upgrades; on a refusal, `refusal` holds the HTTP answer.
  static std::unique_ptr<BrowserWsClient> connect(std::uint16_t port,
                                                  const ClientHeaders& headers = {},
                                                  ClientResponse* refusal = nullptr);
  ~BrowserWsClient();

  void send_text(std::string_view text);
  void send_binary(std::string_view data);
  void send_ping(std::string_view payload);
  // The next data message, or closed/timeout/error.
  Message read(std::chrono::milliseconds limit = client_limit);
  // Pong frames seen so far, by payload.
  std::vector<std::string> pongs() const;
  void close();

 private:
  struct Impl;
  explicit BrowserWsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::testkit
