#pragma once

// The checks a WebSocket opening handshake meets before it is accepted.
// They run here, on the request, because the WebSocket layer's own
// refusals do not say what extension authors are told to expect.

#include <optional>

#include "apps/desktop/server/http_exchange.hpp"

namespace velmora {

// The refusal of the first failing check, or nullopt to accept.
std::optional<ServerAnswer> check_ws_handshake(const ServerRequest& request);

}  // namespace velmora
