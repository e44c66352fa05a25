#include "tests/support/browser_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>

namespace velmora::testkit {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using net::ip::tcp;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

tcp::endpoint loopback(std::uint16_t port) {
  return {net::ip::make_address_v4("127.0.0.1"), port};
}

// Runs the operation started on `context` until it completes or `limit`
// passes; on a timeout the socket's operations are cancelled.
template <typename Socket>
bool run_until_done(net::io_context& context, Socket& socket, bool& done,
                    std::chrono::milliseconds limit) {
  // A context that ran out of work stays stopped, and run_for would return at once; restart()
  // makes it usable for the next operation.
  context.restart();
  // Returns early once no work is left, so a quick answer doesn't cost the whole limit.
  context.run_for(limit);
  if (done) return true;
  boost::system::error_code ignored;
  socket.cancel(ignored);
  context.restart();
  // The cancelled handlers still have to run here: they write through references to the caller's
  // locals (`done`, error codes, buffers), which are gone once the caller returns.
  context.run();
  return false;
}

ClientResponse from_beast(const http::response<http::string_body>& response) {
  ClientResponse out;
  out.status = response.result_int();
  for (const auto& field : response) {
    // Repeated headers stay separate entries, so a test can count them.
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  out.body = response.body();
  return out;
}

}  // namespace

std::optional<std::string> ClientResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names match without regard to case, and the first match wins: of two Set-Cookie entries only
    // the first value is returned. A header present with an empty value gives an empty string, not
    // nullopt.
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

struct BrowserHttpClient::Impl {
  // Declared before the socket, which is built from it and must be destroyed first.
  net::io_context context;
  tcp::socket socket{context};
  // Lives as long as the connection: bytes read past one response belong to the next.
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
  bool open = false;
};

BrowserHttpClient::BrowserHttpClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  boost::system::error_code ec;
  impl_->socket.connect(loopback(port), ec);
  // A failed connect doesn't throw; is_open() is then false and request() answers with status 0.
  impl_->open = !ec;
}

BrowserHttpClient::~BrowserHttpClient() = default;

bool BrowserHttpClient::is_open() const {
  return impl_->open;
}

ClientResponse BrowserHttpClient::request(std::string_view method, std::string_view target,
                                          const ClientHeaders& headers, std::string body) {
  if (!impl_->open) return {};
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  const bool has_host = std::any_of(headers.begin(), headers.end(),
                                    [](const auto& h) { return same_name(h.first, "host"); });
  if (!has_host) request.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->port));
  for (const auto& [name, value] : headers) {
    // A Host with an empty value counts as given above, so no default is set, and it is skipped
    // here: the request goes out with no Host at all. Other headers may be empty, and insert()
    // keeps repeated names where set() would replace them.
    if (!value.empty() || !same_name(name, "host")) request.insert(name, value);
  }
  request.body() = std::move(body);
  // Sets Content-Length from the body, replacing one given in `headers`. POST and PUT get it even
  // when empty ("Content-Length: 0"); a GET without a body goes out without one.
  if (!request.body().empty() || method == "POST" || method == "PUT") request.prepare_payload();

  bool done = false;
  boost::system::error_code result;
  http::response_parser<http::string_body> parser;
  // 64 MiB, above Beast's 8 MiB default for responses; a larger body makes the read fail and the
  // result empty.
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may state a Content-Length but carries no body; without this the parser
  // would wait for those bytes until the limit.
  if (method == "HEAD") parser.skip(true);
  http::async_write(impl_->socket, request, [&](boost::system::error_code ec, std::size_t) {
    // A server that answers before reading the whole body may stop reading:
    // read the answer whatever the write's outcome.
    (void)ec;
    http::async_read(impl_->socket, impl_->buffer, parser,
                     [&](boost::system::error_code read_ec, std::size_t) {
                       result = read_ec;
                       done = true;
                     });
  });
  // Only the read's handler sets `done`, so one limit covers write and read together. After a
  // failure the connection isn't used again: a late answer could otherwise be taken for the next
  // request's.
  if (!run_until_done(impl_->context, impl_->socket, done, client_limit) || result) {
    impl_->open = false;
    return {};
  }
  // The answer is still returned; only later requests on this client are turned away.
  if (!parser.get().keep_alive()) impl_->open = false;
  return from_beast(parser.get());
}

ClientResponse browser_request(std::uint16_t port, std::string_view method, std::string_view target,
                               const ClientHeaders& headers, std::string body) {
  BrowserHttpClient client(port);
  return client.request(method, target, headers, std::move(body));
}

namespace {

// Reads until the peer closes or `quiet` passes without anything new.
RawAnswer read_until_quiet_or_closed(net::io_context& context, tcp::socket& socket,
                                     std::chrono::milliseconds quiet, std::string received = {}) {
  RawAnswer answer{std::move(received)};
  std::array<char, 4096> chunk{};
  for (;;) {
    bool done = false;
    std::size_t got = 0;
    boost::system::error_code read_ec;
    socket.async_read_some(net::buffer(chunk), [&](boost::system::error_code e, std::size_t n) {
      read_ec = e;
      got = n;
      done = true;
    });
    // The quiet time starts anew with each chunk. With 300 ms and chunks at 0, 200 and 400 ms, the
    // loop ends at about 700 ms, with `closed` still false.
    if (!run_until_done(context, socket, done, quiet)) break;
    answer.bytes.append(chunk.data(), got);
    // Both an orderly end and a reset count as closed by the peer; any other error ends the loop
    // with `closed` false.
    answer.closed = read_ec == net::error::eof || read_ec == net::error::connection_reset;
    if (read_ec) break;
  }
  return answer;
}

RawAnswer raw_exchange_with_close(std::uint16_t port, std::string_view bytes,
                                  std::chrono::milliseconds quiet, bool half_close) {
  net::io_context context;
  tcp::socket socket(context);
  boost::system::error_code ec;
  socket.connect(loopback(port), ec);
  // No connection looks the same as a silent server: no bytes and `closed` false.
  if (ec) return {};
  // The write's error doesn't end the exchange, since a server may answer and close before taking
  // all the bytes; what it sent is still read.
  net::write(socket, net::buffer(bytes.data(), bytes.size()), ec);
  // Ends only the sending direction; the answer can still be read.
  if (half_close) socket.shutdown(tcp::socket::shutdown_send, ec);
  return read_until_quiet_or_closed(context, socket, quiet);
}

std::string read_until_quiet(net::io_context& context, tcp::socket& socket,
                             std::chrono::milliseconds quiet, std::string received = {}) {
  return read_until_quiet_or_closed(context, socket, quiet, std::move(received)).bytes;
}

}  // namespace

std::string raw_exchange(std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds quiet, bool half_close) {
  return raw_exchange_with_close(port, bytes, quiet, half_close).bytes;
}

RawAnswer raw_exchange_until_closed(std::uint16_t port, std::string_view bytes) {
  // client_limit serves as the quiet time here, so it bounds each gap between chunks, not the
  // whole exchange.
  return raw_exchange_with_close(port, bytes, client_limit, false);
}

std::string raw_ws_exchange(std::uint16_t port, std::string_view upgrade, std::string_view frames,
                            std::chrono::milliseconds quiet) {
  net::io_context context;
  tcp::socket socket(context);
  boost::system::error_code ec;
  socket.connect(loopback(port), ec);
  if (ec) return {};
  net::write(socket, net::buffer(upgrade.data(), upgrade.size()), ec);
  std::string head;
  bool done = false;
  net::async_read_until(socket, net::dynamic_buffer(head), "\r\n\r\n",
                        [&](boost::system::error_code, std::size_t) { done = true; });
  if (!run_until_done(context, socket, done, client_limit)) return {};
  // Anything but a 101 is returned as received, with whatever part of the body came along, and the
  // frames are never sent. rfind from position 0 tests for a prefix only.
  if (head.rfind("HTTP/1.1 101", 0) != 0) return head;
  net::write(socket, net::buffer(frames.data(), frames.size()), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  return read_until_quiet(context, socket, quiet);
}

struct BrowserWsClient::Impl {
  net::io_context context;
  websocket::stream<tcp::socket> ws{context};
  beast::flat_buffer buffer;
  std::vector<std::string> pongs;
  bool closed = false;

  // `start` gets `done` by reference and must start one operation whose handler sets it. False
  // means the limit passed; an operation's own error reaches the caller only through what its
  // handler captured.
  template <typename Start>
  bool run(Start start, std::chrono::milliseconds limit = client_limit) {
    bool done = false;
    start(done);
    return run_until_done(context, ws.next_layer(), done, limit);
  }
};

BrowserWsClient::BrowserWsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserWsClient::~BrowserWsClient() = default;

std::unique_ptr<BrowserWsClient> BrowserWsClient::connect(std::uint16_t port,
                                                          const ClientHeaders& headers,
                                                          ClientResponse* refusal) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->ws.next_layer().connect(loopback(port), ec);
  if (ec) return nullptr;
  // Called while the handshake request is built, after Beast has filled in its own fields, so a
  // Host in `headers` replaces the default. The headers are captured by copy, as the stream keeps
  // the decorator.
  impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  // The pointer stays valid when `impl` is moved into the client below, because the Impl itself
  // stays where it is on the heap.
  impl->ws.control_callback(
      [pongs = &impl->pongs](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong)
          pongs->emplace_back(payload.data(), payload.size());
      });
  websocket::response_type response;
  boost::system::error_code result;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const bool finished = impl->run([&](bool& done) {
    impl->ws.async_handshake(response, host, "/ws", [&](boost::system::error_code e) {
      result = e;
      done = true;
    });
  });
  if (!finished || result) {
    // Filled when the handshake fails; a failed TCP connect has returned earlier and left
    // `refusal` untouched. The body is cleared, not copied.
    if (refusal) {
      refusal->status = response.result_int();
      refusal->headers.clear();
      for (const auto& field : response) {
        refusal->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      refusal->body.clear();
    }
    return nullptr;
  }
  // The constructor is private, so std::make_unique couldn't call it.
  return std::unique_ptr<BrowserWsClient>(new BrowserWsClient(std::move(impl)));
}

void BrowserWsClient::send_text(std::string_view text) {
  // The text or binary mode sticks to the stream for later messages, so each send sets its own.
  impl_->ws.text(true);
  impl_->run([&](bool& done) {
    impl_->ws.async_write(net::buffer(text.data(), text.size()),
                          [&](boost::system::error_code, std::size_t) { done = true; });
  });
}

void BrowserWsClient::send_binary(std::string_view data) {
  impl_->ws.binary(true);
  impl_->run([&](bool& done) {
    impl_->ws.async_write(net::buffer(data.data(), data.size()),
                          [&](boost::system::error_code, std::size_t) { done = true; });
  });
}

void BrowserWsClient::send_ping(std::string_view payload) {
  impl_->run([&](bool& done) {
    // A control frame carries at most 125 bytes, and ping_data throws on a longer payload. The
    // pong is recorded only while a read() is running, so call read() before looking at pongs().
    impl_->ws.async_ping(websocket::ping_data(payload.data(), payload.size()),
                         [&](boost::system::error_code) { done = true; });
  });
}

BrowserWsClient::Message BrowserWsClient::read(std::chrono::milliseconds limit) {
  Message message;
  // Later reads don't touch the stream and carry no code: if the first closed message had 1000,
  // the next has 0.
  if (impl_->closed) {
    message.kind = Message::Kind::closed;
    return message;
  }
  boost::system::error_code result;
  const bool finished = impl_->run(
      [&](bool& done) {
        impl_->ws.async_read(impl_->buffer, [&](boost::system::error_code e, std::size_t) {
          result = e;
          done = true;
        });
      },
      limit);
  if (!finished) {
    message.kind = Message::Kind::timeout;
    return message;
  }
  // The peer's close frame arrived. A connection that drops without one ends up in the error case
  // below, and `closed` stays false.
  if (result == websocket::error::closed) {
    impl_->closed = true;
    message.kind = Message::Kind::closed;
    message.close_code = static_cast<std::uint16_t>(impl_->ws.reason().code);
    message.data = std::string(impl_->ws.reason().reason.c_str());
    return message;
  }
  if (result) {
    message.kind = Message::Kind::error;
    message.data = result.message();
    return message;
  }
  message.kind = impl_->ws.got_text() ? Message::Kind::text : Message::Kind::binary;
  message.data = beast::buffers_to_string(impl_->buffer.data());
  // async_read appends to the buffer; without this, "a" followed by "b" would be read as "ab".
  impl_->buffer.consume(impl_->buffer.size());
  return message;
}

std::vector<std::string> BrowserWsClient::pongs() const {
  return impl_->pongs;
}

void BrowserWsClient::close() {
  if (impl_->closed) return;
  // Set before the handshake, so a second close() does nothing and read() reports closed even if
  // the peer never answers.
  impl_->closed = true;
  impl_->run([&](bool& done) {
    impl_->ws.async_close(websocket::close_code::normal,
                          [&](boost::system::error_code) { done = true; });
  });
}

}  // namespace velmora::testkit
