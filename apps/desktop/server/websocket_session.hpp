#pragma once

// One accepted WebSocket connection: the 101 answer, a reader (pings and
// the close), a writer draining the 128-text outgoing queue, and an event
// thread turning engine events into texts. A receiver that lags behind the
// engine's channel closes the connection with 1013 (try again later), so
// the extension reconnects instead of silently receiving nothing.

#include <boost/asio/ip/tcp.hpp>

#include "apps/desktop/server/connection_env.hpp"
#include "apps/desktop/server/http_exchange.hpp"

namespace velmora {

// `request` passed every handshake check; `slot` counts the connection
// among the open WebSockets until it ends.
void start_websocket_session(boost::asio::ip::tcp::socket socket, const ServerRequest& request,
                             ConnectionEnv env, std::unique_ptr<ConnectionSlots::Slot> slot);

}  // namespace velmora
