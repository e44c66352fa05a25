#pragma once

// Accepts connections on one loopback address and starts an HTTP session
// for each peer of our own user, while a connection slot is free.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/server/connection_env.hpp"
#include "types/result.hpp"

namespace velmora {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds `address`:`port` (0: any free port) with address reuse; an IPv6
  // address is bound for IPv6 alone. The error is the system's text and
  // number, "Address already in use (os error 98)".
  static Result<std::shared_ptr<Listener>, std::string> open(
      boost::asio::io_context& context, const boost::asio::ip::address& address,
      std::uint16_t port);

  Listener(boost::asio::io_context& context, boost::asio::ip::tcp::acceptor acceptor);

  std::uint16_t port() const { return port_; }
  // Accepts until stop(); `env` goes with every connection.
  void run(ConnectionEnv env);
  void stop();

 private:
  void accept();
  void admit_burst(boost::asio::ip::tcp::socket first);
  void start_admitted(std::vector<boost::asio::ip::tcp::socket>& burst,
                      const std::vector<bool>& admitted);

  boost::asio::io_context& context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  ConnectionEnv env_;
  std::uint16_t port_ = 0;
  // Bursts are judged on the network thread for want of a thread; logged
  // once until a thread can be made again. Touched on the acceptor's turn.
  bool judging_inline_ = false;
};

}  // namespace velmora
