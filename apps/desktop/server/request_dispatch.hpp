#pragma once

// The road of every request, as one function of ordered guards:
//   Host (421) -> Origin (403) -> preflight (OPTIONS, 200) -> path (404)
//   -> method (405) -> route inputs (400 / 413 / 415 / 422, or the
//   WebSocket handshake checks) -> handler.
// A refused request never reaches a handler or the state's lock. Every
// answer carries Vary; one past the safe forms allows the extension's own
// origin, when the request named one, to read it.

#include <optional>

#include "apps/desktop/server/http_exchange.hpp"
#include "apps/desktop/server/server_state.hpp"

namespace velmora {

inline constexpr std::size_t browser_body_limit = 2 * 1024 * 1024;  // inclusive

// The answer the headers alone settle: a refusal of Host or Origin, a
// preflight, 404, 405, or 415 on a JSON route. Nullopt when the request
// goes on to its body and its handler. Cheap and lock-free, so the
// connection asks it before it waits for any body byte.
std::optional<ServerAnswer> answer_from_headers(const ServerEnv& env, const ServerRequest& request);

// Answers through `respond`, at once or later from another thread. An
// accepted WebSocket handshake answers with `upgrade` set and status 101,
// which the connection turns into the switch of protocols.
void dispatch_request(const ServerEnv& env, ServerRequest request, Respond respond);

}  // namespace velmora
