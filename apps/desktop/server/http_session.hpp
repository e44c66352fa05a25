#pragma once

// One HTTP/1.1 connection: reads requests (bodies up to the limit), hands
// each to the dispatcher, writes the answers in order, keeps the connection
// alive, and hands it to a WebSocket session after an accepted handshake.
// A connection that does not send its headers in time, or sits idle, is
// closed (the limits' time-outs).

#include <boost/asio/ip/tcp.hpp>

#include "apps/desktop/server/connection_env.hpp"

namespace velmora {

// `slot` counts the connection among the open HTTP connections until it
// closes or becomes a WebSocket.
void start_http_session(boost::asio::ip::tcp::socket socket, ConnectionEnv env,
                        std::unique_ptr<ConnectionSlots::Slot> slot);

}  // namespace velmora
