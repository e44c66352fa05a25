#pragma once

// One HTTP/1.1 connection: reads requests (bodies up to the limit), hands
// each to the dispatcher, writes the answers in order, keeps the connection
// alive, and hands it to a WebSocket session after an accepted handshake.

#include <boost/asio/ip/tcp.hpp>

#include "apps/desktop/server/connection_env.hpp"

namespace velmora {

void start_http_session(boost::asio::ip::tcp::socket socket, ConnectionEnv env);

}  // namespace velmora
