#include "apps/desktop/server/websocket_session.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/server/request_guards.hpp"
#include "apps/desktop/server/ws_close_watch.hpp"
#include "apps/desktop/server/ws_messages.hpp"
#include "apps/desktop/server/ws_outgoing_queue.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/store/download_row.hpp"

namespace velmora {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

// Beast limits whole messages only; it has no separate limit per frame.
constexpr std::uint64_t ws_message_limit = 64ull * 1024 * 1024;

// The TCP stream under the WebSocket layer, which also follows what the
// peer sends (WsCloseWatch): the layer answers a close whose reason is not
// UTF-8 with 1002, and its own close frame is the one place to answer 1007
// instead. Everything else passes through.
class WatchedStream : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;

  template <typename MutableBuffers, typename Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    auto executor = net::get_associated_executor(handler, get_executor());
    beast::tcp_stream::async_read_some(
        buffers,
        net::bind_executor(executor, [this, buffers, handler = std::forward<Handler>(handler)](
                                         beast::error_code ec, std::size_t n) mutable {
          for (const auto& piece : beast::buffers_prefix(n, buffers)) {
            watch_.feed({static_cast<const char*>(piece.data()), piece.size()});
          }
          std::move(handler)(ec, n);
        }));
  }

  template <typename ConstBuffers, typename Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    static constexpr unsigned char protocol_error[] = {0x88, 0x02, 0x03, 0xEA};
    static constexpr unsigned char invalid_data[] = {0x88, 0x02, 0x03, 0xEF};
    if (watch_.bad_close_reason() && beast::buffer_bytes(buffers) == sizeof protocol_error) {
      unsigned char frame[sizeof protocol_error];
      net::buffer_copy(net::buffer(frame), buffers);
      if (std::equal(std::begin(frame), std::end(frame), std::begin(protocol_error))) {
        return beast::tcp_stream::async_write_some(net::buffer(invalid_data),
                                                   std::forward<Handler>(handler));
      }
    }
    beast::tcp_stream::async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  WsCloseWatch watch_;
};

// The session closes only asynchronously.
template <typename Handler>
void async_teardown(beast::role_type role, WatchedStream& stream, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

// Ends the thread at a lag (after asking the connection to close), at the
// channel's end, at a stop, or when the writer is gone.
void forward_events_to_ws(BroadcastReceiver<CoreEvent> receiver, WsOutgoingQueue& queue,
                          std::stop_token stop, const std::function<void()>& on_lag) {
  for (;;) {
    auto received = receiver.recv(stop);
    if (received.is_lagged()) return on_lag();
    if (!received.has_value()) return;
    auto text = ws_message_for(received.value());
    if (!text) continue;
    if (!queue.push_wait(std::move(*text), stop)) return;
  }
}

// The hand-overs' outcomes go to every socket as they settle; a socket that
// falls behind them is asked to reconnect, as for the engine's events.
void forward_hand_overs_to_ws(BroadcastReceiver<HandOverNews> receiver, WsOutgoingQueue& queue,
                              std::stop_token stop, const std::function<void()>& on_lag) {
  for (;;) {
    auto received = receiver.recv(stop);
    if (received.is_lagged()) return on_lag();
    if (!received.has_value()) return;
    if (!queue.push_wait(ws_message_for(received.value()), stop)) return;
  }
}

class WebsocketSession : public std::enable_shared_from_this<WebsocketSession> {
 public:
  WebsocketSession(net::ip::tcp::socket socket, ConnectionEnv env,
                   std::unique_ptr<ConnectionSlots::Slot> slot)
      : ws_(std::move(socket)),
        env_(std::move(env)),
        slot_(std::move(slot)),
        close_timer_(ws_.get_executor()) {}

  ~WebsocketSession() {
    stop_sources();
    if (queue_) queue_->close();
  }

  void run(const ServerRequest& request) {
    if (const auto origin = request.header("origin")) {
      firefox_origin_ = firefox_extension_origin(*origin);
      browser_ = firefox_name(request);
    }
    auto upgrade = std::make_shared<http::request<http::empty_body>>();
    upgrade->method_string(request.method);
    upgrade->target(request.target);
    upgrade->version(request.version);
    for (const auto& [name, value] : request.headers) upgrade->insert(name, value);
    net::dispatch(ws_.get_executor(),
                  [self = shared_from_this(), upgrade] { self->accept(*upgrade, upgrade); });
  }

 private:
  void accept(const http::request<http::empty_body>& request,
              std::shared_ptr<http::request<http::empty_body>> keep) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.erase(http::field::server); }));
    ws_.read_message_max(ws_message_limit);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      // The layer answers the ping frame itself; the extension also sees
      // its payload as a text.
      if (kind == websocket::frame_type::ping) reply(lossy_utf8({payload.data(), payload.size()}));
      // A close without a code (RFC 6455 allows one) is answered 1000 by
      // the layer.
      const auto code = ws_.reason().code;
      if (kind == websocket::frame_type::close && code != websocket::close_code::none &&
          !defined_close_code(code)) {
        refuse_close_code();
      }
    });
    ws_.async_accept(request, [self = shared_from_this(), keep](beast::error_code ec) {
      if (!ec) self->on_accepted();
    });
  }

  // The layer echoes any close code from 3000 up, and 1012 and 1013, but
  // RFC 6455 defines none from 5000 nor those two: such a close is a
  // protocol error, answered with 1002 (unless a frame of ours is half sent)
  // before the connection goes. The echo the layer then tries finds the
  // sending side shut.
  void refuse_close_code() {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    if (!writing_) {
      static constexpr unsigned char protocol_error[] = {0x88, 0x02, 0x03, 0xEA};
      (void)::send(socket.native_handle(), protocol_error, sizeof protocol_error,
                   MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    beast::error_code ignored;
    socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  }

  void on_accepted() {
    std::weak_ptr<WebsocketSession> weak = weak_from_this();
    auto executor = ws_.get_executor();
    queue_ = std::make_shared<WsOutgoingQueue>(ws_outgoing_capacity, [weak, executor] {
      if (auto self = weak.lock()) net::post(executor, [self] { self->pump(); });
    });
    watch_origin();
    subscribe();
    read();
  }

  // A Firefox install the user denies (or whose approval is revoked) loses
  // its stream at once: its origin was judged only at the upgrade. An answer
  // given while the handshake was under way is caught by judging again once
  // the listener is in place.
  void watch_origin() {
    if (!firefox_origin_) return;
    auto& origins = *env_.server.state->origins;
    std::weak_ptr<WebsocketSession> weak = weak_from_this();
    refusals_ = origins.listen_for_refusals(
        [weak, executor = ws_.get_executor(), own = *firefox_origin_](const std::string& refused) {
          if (refused != own) return;
          net::post(executor, [weak] {
            if (auto self = weak.lock()) self->close_refused();
          });
        });
    if (origins.judge(*firefox_origin_, browser_).verdict != OriginVerdict::allowed) {
      net::post(ws_.get_executor(), [self = shared_from_this()] { self->close_refused(); });
    }
  }

  void subscribe() {
    std::weak_ptr<WebsocketSession> weak = weak_from_this();
    auto queue = queue_;
    auto threads = env_.threads;
    auto executor = ws_.get_executor();
    auto state = env_.server.state;
    run_locked(
        env_.server, LockSide::read,
        [weak, queue, threads, executor, state](FifoRwLock::Guard guard) {
          auto self = weak.lock();
          if (!self) return;
          // The hand-overs first: a socket counted among the engine's
          // receivers hears both.
          auto news =
              std::make_shared<BroadcastReceiver<HandOverNews>>(state->hand_overs->subscribe());
          auto receiver =
              std::make_shared<BroadcastReceiver<CoreEvent>>(state->core.event_tx.subscribe());
          guard.release();
          auto on_lag = [weak, executor] {
            if (auto session = weak.lock()) {
              net::post(executor, [session] { session->close_try_again_later(); });
            }
          };
          auto source = threads->spawn([receiver, queue, on_lag](std::stop_token stop) {
            forward_events_to_ws(std::move(*receiver), *queue, stop, on_lag);
          });
          auto told = threads->spawn([news, queue, on_lag](std::stop_token stop) {
            forward_hand_overs_to_ws(std::move(*news), *queue, stop, on_lag);
          });
          net::post(executor, [self, source, told]() mutable {
            self->events_ = source;
            self->news_ = told;
            if (self->ended_) self->stop_sources();
          });
        });
  }

  void read() {
    if (!pending_replies_.empty()) {
      // A reply waits for room in the queue: read nothing more until then.
      read_paused_ = true;
      return;
    }
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) return end();
    if (ws_.got_text() && is_ping_text(beast::buffers_to_string(buffer_.data()))) {
      reply(std::string(pong_text));
    }
    buffer_.consume(buffer_.size());
    read();
  }

  void reply(std::string text) {
    if (pending_replies_.empty() && queue_ && queue_->try_push(text)) return;
    if (pending_replies_.size() < ws_outgoing_capacity) pending_replies_.push_back(std::move(text));
  }

  // What waits for the peer: our queue, the held-back replies and what the
  // socket has not sent yet. A peer that stops reading would otherwise
  // collect events in socket buffers until the ping time-out.
  std::size_t backlog() {
    std::size_t bytes = queue_->bytes();
    for (const auto& text : pending_replies_) bytes += text.size();
    int unsent = 0;
    if (::ioctl(beast::get_lowest_layer(ws_).socket().native_handle(), SIOCOUTQ, &unsent) == 0 &&
        unsent > 0) {
      bytes += static_cast<std::size_t>(unsent);
    }
    return bytes;
  }

  void pump() {
    if (closing_ || ended_) return;
    if (backlog() >= env_.limits.ws_backlog_limit) {
      return close_with(websocket::close_code::try_again_later);
    }
    while (!pending_replies_.empty() && queue_->try_push(pending_replies_.front())) {
      pending_replies_.pop_front();
    }
    if (read_paused_ && pending_replies_.empty() && !ended_) {
      read_paused_ = false;
      read();
    }
    if (writing_ || ended_) return;
    auto text = queue_->try_pop();
    if (!text) return;
    writing_ = true;
    auto owned = std::make_shared<std::string>(std::move(*text));
    ws_.text(true);
    ws_.async_write(net::buffer(*owned),
                    [self = shared_from_this(), owned](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) {
                        // The writer is gone: replies and events are dropped,
                        // reading goes on until the peer leaves.
                        self->queue_->close();
                        return;
                      }
                      self->pump();
                    });
  }

  // 1013 tells the extension to reconnect. A peer that reads nothing never
  // takes the close frame either: then the TCP connection goes.
  void close_try_again_later() { close_with(websocket::close_code::try_again_later); }

  // 1008 (policy violation) with the text a request of the install now
  // gets: the extension tells "refused" from a program that went away.
  void close_refused() {
    close_with(websocket::close_reason(websocket::close_code::policy_error, denied_origin_text));
  }

  void close_with(const websocket::close_reason& reason) {
    if (ended_ || closing_) return;
    closing_ = true;
    stop_sources();
    queue_->close();
    close_timer_.expires_after(env_.limits.close_timeout);
    close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
    ws_.async_close(
        reason, [self = shared_from_this()](beast::error_code) { self->close_timer_.cancel(); });
  }

  void end() {
    ended_ = true;
    close_timer_.cancel();
    stop_sources();
    queue_->close();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void stop_sources() {
    events_.request_stop();
    news_.request_stop();
  }

  websocket::stream<WatchedStream> ws_;
  ConnectionEnv env_;
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  net::steady_timer close_timer_;
  beast::flat_buffer buffer_;
  std::shared_ptr<WsOutgoingQueue> queue_;
  std::deque<std::string> pending_replies_;
  std::optional<std::string> firefox_origin_;
  std::string browser_;
  std::shared_ptr<ExtensionOrigins::RefusalListener> refusals_;
  std::stop_source events_{std::nostopstate};
  std::stop_source news_{std::nostopstate};
  bool writing_ = false;
  bool read_paused_ = false;
  bool closing_ = false;
  bool ended_ = false;
};

}  // namespace

void start_websocket_session(net::ip::tcp::socket socket, const ServerRequest& request,
                             ConnectionEnv env, std::unique_ptr<ConnectionSlots::Slot> slot) {
  std::make_shared<WebsocketSession>(std::move(socket), std::move(env), std::move(slot))
      ->run(request);
}

}  // namespace velmora
