#include "apps/desktop/server/listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "apps/desktop/server/descriptor_ceiling.hpp"
#include "apps/desktop/server/http_session.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace net = boost::asio;
using net::ip::tcp;

namespace {

std::string os_error_text(const boost::system::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace

Result<std::shared_ptr<Listener>, std::string> Listener::open(net::io_context& context,
                                                              const net::ip::address& address,
                                                              std::uint16_t port) {
  tcp::acceptor acceptor(context);
  const tcp::endpoint endpoint(address, port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!ec && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) {
    // A connection is handed over once its first bytes are in (or after
    // a second without any): a client's request is then in its socket by
    // the time it counts, and no flood of newcomers can evict it as one
    // that says nothing before its bytes arrive.
    const int defer_seconds = 1;
    ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
                 sizeof defer_seconds);
  }
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return fail(os_error_text(ec));
  }
  return std::make_shared<Listener>(context, std::move(acceptor));
}

Listener::Listener(net::io_context& context, tcp::acceptor acceptor)
    : context_(context), acceptor_(std::move(acceptor)), pause_(context) {
  boost::system::error_code ec;
  port_ = acceptor_.local_endpoint(ec).port();
}

void Listener::run(ConnectionEnv env) {
  env_ = std::move(env);
  net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->pause_.cancel();
  });
}

void Listener::accept() {
  acceptor_.async_accept(
      net::make_strand(context_),
      [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
        // The next accept waits for the burst's judgment.
        if (!ec) return self->admit_burst(std::move(socket));
        if (ec == net::error::connection_refused || ec == net::error::connection_reset ||
            ec == net::error::connection_aborted) {
          return self->accept();
        }
        // Out of descriptors and the like: wait a moment rather than spin.
        log::get(browser_server_log_target)->error("accept error: {}", os_error_text(ec));
        self->pause_.expires_after(std::chrono::seconds(1));
        self->pause_.async_wait([self](boost::system::error_code wait_ec) {
          if (!wait_ec) self->accept();
        });
      });
}

void Listener::admit_burst(tcp::socket first) {
  // Whoever waits in the backlog is judged with the first: the /proc
  // fallback of the owner check reads its tables once for all of them.
  // No connection is accepted while a burst is judged, so the next burst
  // holds everyone who came meanwhile: a flood costs a few reads of the
  // tables, not one per few hundred connections.
  //
  // A burst ends at the descriptor ceiling: the rest of the backlog waits
  // in the kernel, at no cost to the program, until this burst is judged
  // and the connections it refused or found no slot for are closed. Taken
  // up to the process's limit (a thousand idle peers against a desktop
  // session's 1024), the burst left no descriptor for the web engine while
  // it was judged, and a painted frame it dropped then left the window
  // blank for good.
  constexpr std::size_t burst_limit = 4096;
  const int ceiling = descriptor_ceiling();
  auto burst = std::make_shared<std::vector<tcp::socket>>();
  burst->push_back(std::move(first));
  while (burst->size() < burst_limit && burst->back().native_handle() < ceiling) {
    boost::system::error_code ec;
    auto next = acceptor_.accept(net::make_strand(context_), ec);
    if (ec) break;
    burst->emplace_back(std::move(next));
  }
  std::vector<int> fds;
  for (auto& socket : *burst) {
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    fds.push_back(socket.native_handle());
  }
  auto judge = [self = shared_from_this(), burst, fds] {
    auto admitted = std::make_shared<std::vector<bool>>(self->env_.gate->admit_all(fds));
    net::post(self->acceptor_.get_executor(), [self, burst, admitted] {
      self->start_admitted(*burst, *admitted);
      if (self->acceptor_.is_open()) self->accept();
    });
  };
  // Judged off the network threads: a table of tens of thousands of lines
  // must not hold up the connections already served. Without a thread (the
  // process is at its limit) the burst is judged here: slower for the
  // others, but the listener never stops accepting, as it did when the
  // failure unwound the accept loop.
  try {
    env_.threads->spawn([judge](std::stop_token) { judge(); });
    judging_inline_ = false;
  } catch (const std::system_error& error) {
    if (!judging_inline_) {
      log::get(browser_server_log_target)
          ->warn("No thread to judge new connections on ({}): judged on the network thread",
                 error.what());
    }
    judging_inline_ = true;
    judge();
  }
}

void Listener::start_admitted(std::vector<tcp::socket>& burst, const std::vector<bool>& admitted) {
  // A refused connection is closed unread: its socket goes with the burst.
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (!admitted[i] || !acceptor_.is_open()) continue;
    if (auto slot = env_.slots->take(SlotKind::http)) {
      start_http_session(std::move(burst[i]), env_, std::move(slot));
    }
  }
  burst.clear();
}

}  // namespace velmora
