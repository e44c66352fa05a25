#pragma once

// The checks every request meets before routing, and the cross-origin
// headers. The server listens on loopback without authentication, so two
// safe forms stand in front of every route, preflights and the WebSocket
// upgrade included:
//   - Host must name this server (127.0.0.1:<port> or localhost:<port>):
//     otherwise 421, so a web page cannot reach us through DNS rebinding;
//   - an Origin, when present, must be a browser extension's
//     (chrome-extension://, moz-extension://, safari-web-extension://):
//     otherwise 403, so web pages cannot read or drive the program.

#include <cstdint>
#include <optional>

#include "apps/desktop/server/http_exchange.hpp"

namespace velmora {

inline constexpr const char* misdirected_text = "Misdirected request: unknown Host";
inline constexpr const char* forbidden_origin_text = "Forbidden: Origin is not a browser extension";

bool host_is_allowed(const ServerRequest& request, std::uint16_t port);
bool origin_is_allowed(const ServerRequest& request);

// The refusal of the safe forms, or nullopt when the request may go on.
std::optional<ServerAnswer> screen_request(const ServerRequest& request, std::uint16_t port);

// Vary goes on every answer; Access-Control-Allow-Origin on every answer
// but the safe forms' refusals.
void add_vary(ServerAnswer& answer);
void add_cors_headers(ServerAnswer& answer);
// The answer to any OPTIONS request that passed the safe forms.
ServerAnswer preflight_answer();

}  // namespace velmora
