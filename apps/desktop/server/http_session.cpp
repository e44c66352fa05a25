#include "apps/desktop/server/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "apps/desktop/server/request_dispatch.hpp"
#include "apps/desktop/server/request_parser.hpp"
#include "apps/desktop/server/server_state.hpp"
#include "apps/desktop/server/websocket_session.hpp"
#include "core/runtime/log.hpp"
#include "types/ascii_text.hpp"

namespace velmora {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

constexpr std::uint32_t header_limit = 64 * 1024;
// What may wait unparsed: the headers, or a chunk-size line or trailer,
// which the parser must see whole. A larger one ends the read with
// buffer_overflow instead of growing the buffer without end.
constexpr std::size_t read_buffer_limit = header_limit + 16 * 1024;

// The request's own fault, found while its body or trailer was read.
bool too_large_to_parse(const beast::error_code& ec) {
  return ec == http::error::header_limit || ec == http::error::buffer_overflow;
}

bool expects_continue(const ServerRequest& request) {
  const auto expect = request.header("expect");
  return request.version >= 11 && expect && equals_ignoring_ascii_case(*expect, "100-continue");
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(net::ip::tcp::socket socket, ConnectionEnv env,
              std::unique_ptr<ConnectionSlots::Slot> slot)
      : stream_(std::move(socket)),
        env_(std::move(env)),
        slot_(std::move(slot)),
        taken_timer_(stream_.get_executor()) {
    boost::system::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string() + ":" + std::to_string(remote.port());
  }

  void run() {
    // Evictable from here on, even before its first read is under way.
    slot_->watch(stream_.socket().native_handle(), evictor());
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

 private:
  // Between requests of a kept-alive connection: the next request's headers
  // get their own time once its first byte is in.
  void await_request() {
    if (buffer_.size() > 0) return read_next_when_answer_taken();
    mark_idle();
    stream_.expires_after(env_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              // Evicted: a request already sent is still read.
                              if (ec && !self->evicted_by(ec)) return self->close();
                              self->buffer_.commit(n);
                              self->read_next_when_answer_taken();
                            });
  }

  // No request is read while the answer before it waits in our socket for
  // its peer: a pipeline whose answers go unread would otherwise fill the
  // socket's send buffer (megabytes) with them. A client that reads its
  // answer has taken it by the time its next request comes, so only a
  // pipelining peer waits here; one that takes nothing within the write
  // time-out is closed like a peer that does not read its answer.
  void read_next_when_answer_taken() {
    if (unsent_bytes() == 0) return read_header();
    if (evicted_) return close();
    const auto now = std::chrono::steady_clock::now();
    if (now >= answer_written_ + env_.limits.write_timeout) return close();
    taken_poll_ =
        std::clamp(taken_poll_ * 2, std::chrono::milliseconds(1), std::chrono::milliseconds(50));
    taken_timer_.expires_after(taken_poll_);
    taken_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->read_next_when_answer_taken();
    });
  }

  // Sent but not yet acknowledged by the peer, which a peer that reads
  // nothing never does once its receive buffer is full.
  std::size_t unsent_bytes() {
    int unsent = 0;
    if (::ioctl(stream_.socket().native_handle(), SIOCOUTQ, &unsent) != 0 || unsent < 0) return 0;
    return static_cast<std::size_t>(unsent);
  }

  // Until a request's headers are in, the connection may give its slot
  // to a newcomer.
  void mark_idle() { slot_->set_idle(); }

  // Eviction stops what waits on the peer. The slot may have been chosen
  // just as a request came in whole: its bytes read into our buffer, not
  // yet parsed, or its body in the socket behind headers already read (the
  // slots see only the socket, where a body alone looks like part of a
  // request). What the peer has sent by then is still read and answered,
  // without waiting for more, and the connection closes after it.
  std::function<void()> evictor() {
    std::weak_ptr<HttpSession> weak = weak_from_this();
    return [weak, executor = stream_.get_executor()] {
      net::post(executor, [weak] {
        if (auto self = weak.lock()) self->evict();
      });
    };
  }

  void evict() {
    evicted_ = true;
    keep_alive_ = false;
    taken_timer_.cancel();
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }

  // Whether `ec` ends a read that eviction cancelled.
  bool evicted_by(const beast::error_code& ec) const {
    return evicted_ && ec == net::error::operation_aborted;
  }

  // After eviction, what the peer has sent already (in our buffer, or still
  // in its socket) is parsed without waiting for more. Success once the
  // parser has the headers (`whole`: the whole request); need_more when the
  // peer has not sent that much yet: nothing is in hand.
  beast::error_code parse_in_hand(bool whole) {
    const auto ready = [&] { return whole ? parser_->is_done() : parser_->is_header_done(); };
    beast::error_code ec;
    while (!ready()) {
      if (buffer_.size() > 0) {
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != http::error::need_more) return ec;
        if (!ec && used > 0) continue;
      }
      const std::size_t room = buffer_.max_size() - buffer_.size();
      if (room == 0) return http::error::buffer_overflow;
      const auto space = buffer_.prepare(std::min<std::size_t>(room, 16 * 1024));
      const ssize_t got =
          ::recv(stream_.socket().native_handle(), space.data(), space.size(), MSG_DONTWAIT);
      if (got <= 0) return http::error::need_more;
      buffer_.commit(static_cast<std::size_t>(got));
      ec = {};
    }
    return {};
  }

  void read_header() {
    mark_idle();
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(boost::none);
    if (evicted_) return on_header(net::error::operation_aborted);
    stream_.expires_after(env_.limits.header_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (evicted_by(ec)) {
      ec = parse_in_hand(false);
      if (ec == http::error::need_more) return close();
    }
    slot_->set_busy();
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof ||
        ec == beast::error::timeout) {
      return close();
    }
    if (ec) {
      // Not a request we can route: answer like any HTTP server and close.
      return write_raw(empty_answer(too_large_to_parse(ec) ? 431 : 400), false);
    }
    ServerRequest request = header_request();
    if (parser_->is_done()) return dispatch(std::move(request), BodyState::complete, {});
    // Whatever the headers settle is answered before any body byte is
    // waited for; the body left unsent or unread ends the connection.
    if (auto settled = answer_from_headers(env_.server, request)) {
      keep_alive_ = false;
      return answer(request, std::move(*settled));
    }
    const auto length = parser_->content_length();
    if (length && *length > browser_body_limit) {
      return dispatch(std::move(request), BodyState::too_large, {});
    }
    // A connection waiting for a body serves nothing yet: it may give its
    // slot to a newcomer, or peers that send headers and hold their bodies
    // would keep the extension out; but only when no connection that says
    // nothing can.
    slot_->set_awaiting_body();
    parser_->body_limit(browser_body_limit);
    // Evicted, it waits for no body that is not sent already.
    if (expects_continue(request) && !evicted_) return send_continue(std::move(request));
    read_body(std::move(request));
  }

  // A client that waits for leave to send its body gets it once the
  // headers have passed every check that needs no body.
  void send_continue(ServerRequest request) {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    stream_.expires_after(env_.limits.write_timeout);
    http::async_write(stream_, *interim,
                      [self = shared_from_this(), interim, request = std::move(request)](
                          beast::error_code ec, std::size_t) mutable {
                        // Evicted: a body already sent is still read.
                        if (ec && !self->evicted_by(ec)) return self->close();
                        self->read_body(std::move(request));
                      });
  }

  void read_body(ServerRequest request) {
    if (evicted_) return on_body(std::move(request), net::error::operation_aborted);
    stream_.expires_after(env_.limits.body_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), request = std::move(request)](
                         beast::error_code read_ec, std::size_t) mutable {
                       self->on_body(std::move(request), read_ec);
                     });
  }

  void on_body(ServerRequest request, beast::error_code ec) {
    slot_->set_busy();
    if (evicted_by(ec)) {
      ec = parse_in_hand(true);
      // Evicted while the peer held its body back.
      if (ec == http::error::need_more) return close();
    }
    // Timed out: the socket is gone, and nobody waits for an answer.
    if (ec == beast::error::timeout || ec == net::error::operation_aborted) return close();
    if (!ec) {
      request.body = std::move(parser_->get().body());
      return dispatch(std::move(request), BodyState::complete, {});
    }
    if (ec == http::error::body_limit) {
      return dispatch(std::move(request), BodyState::too_large, {});
    }
    if (too_large_to_parse(ec)) return write_raw(empty_answer(431), false);
    dispatch(std::move(request), BodyState::failed, ec.message());
  }

  // The request as its headers describe it, without a body yet.
  ServerRequest header_request() const {
    const auto& message = parser_->get();
    ServerRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.version = message.version();
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.peer = peer_;
    return request;
  }

  void dispatch(ServerRequest request, BodyState body_state, std::string body_error) {
    // A handler may wait for the lock or the engine as long as it needs.
    stream_.expires_never();
    request.body_state = body_state;
    request.body_error = std::move(body_error);
    // A body left unread leaves the stream unusable for another request.
    keep_alive_ = !evicted_ && parser_->get().keep_alive() && body_state == BodyState::complete;
    // Bytes beyond this request are the next one, sent before this answer.
    if (buffer_.size() > 0) slot_->set_pipelining();
    auto shared_request = std::make_shared<ServerRequest>(request);
    try {
      dispatch_request(env_.server, std::move(request),
                       [self = shared_from_this(), shared_request](ServerAnswer answer) {
                         net::post(self->stream_.get_executor(),
                                   [self, shared_request, answer = std::move(answer)]() mutable {
                                     self->answer(*shared_request, std::move(answer));
                                   });
                       });
    } catch (const std::exception& error) {
      // No request may end the program: this one only loses its connection.
      log::get(browser_server_log_target)
          ->error("A request from {} failed: {}", peer_, error.what());
      close();
    }
  }

  void answer(const ServerRequest& request, ServerAnswer answer) {
    if (answer.upgrade) {
      auto websocket_slot = env_.slots->take(SlotKind::websocket);
      if (!websocket_slot) return close();
      buffer_.consume(buffer_.size());
      slot_.reset();
      start_websocket_session(stream_.release_socket(), request, env_, std::move(websocket_slot));
      return;
    }
    // No answer to HEAD carries a body, refusals included.
    if (request.method == "HEAD") answer.head_only = true;
    write_raw(std::move(answer), keep_alive_);
  }

  void write_raw(ServerAnswer answer, bool keep_alive) {
    if (evicted_) keep_alive = false;
    auto response = std::make_shared<http::response<http::string_body>>();
    try {
      response->version(11);
      response->result(answer.status);
      for (auto& [name, value] : answer.headers) response->set(name, value);
      const std::size_t length = answer.body.size();
      if (!answer.head_only) response->body() = std::move(answer.body);
      response->content_length(length);
    } catch (const std::exception& error) {
      // A header the message cannot hold: the answer becomes a bare 500.
      log::get(browser_server_log_target)
          ->error("An answer to {} could not be built: {}", peer_, error.what());
      response = std::make_shared<http::response<http::string_body>>(
          http::status::internal_server_error, 11);
      response->content_length(0);
      keep_alive = false;
    }
    response->keep_alive(keep_alive);
    // Until the peer takes the answer, a newcomer may have the slot.
    slot_->set_writing();
    stream_.expires_after(env_.limits.write_timeout);
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keep_alive](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          if (!keep_alive) return self->linger_close();
          self->answer_written_ = std::chrono::steady_clock::now();
          self->taken_poll_ = std::chrono::milliseconds(0);
          self->await_request();
        });
  }

  // Reads and drops what the peer still sends (an unread body) for a short
  // while before closing: closing with unread data would reset the
  // connection and could destroy the answer before the peer reads it.
  // A connection on its way out makes room for a newcomer at once.
  void linger_close() {
    slot_->set_lingering();
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    if (drained_ > 16 * browser_body_limit) return close();
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    taken_timer_.cancel();
    if (slot_) slot_->unwatch();
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  ConnectionEnv env_;
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  beast::flat_buffer buffer_{read_buffer_limit};
  std::optional<RequestParser> parser_;
  net::steady_timer taken_timer_;
  std::chrono::steady_clock::time_point answer_written_{};
  std::chrono::milliseconds taken_poll_{0};
  std::string peer_;
  bool keep_alive_ = true;
  bool evicted_ = false;
  std::array<char, 16 * 1024> discard_{};
  std::size_t drained_ = 0;
};

}  // namespace

void start_http_session(net::ip::tcp::socket socket, ConnectionEnv env,
                        std::unique_ptr<ConnectionSlots::Slot> slot) {
  std::make_shared<HttpSession>(std::move(socket), std::move(env), std::move(slot))->run();
}

}  // namespace velmora
