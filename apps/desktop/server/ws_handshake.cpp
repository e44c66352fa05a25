/*
 * Tests the request in a fixed order: method, Connection, Upgrade, WebSocket version, key, then
 * HTTP version. The first failure decides the answer, so a POST without any of the headers gets
 * 405, not 400.
 */
#include "apps/desktop/server/ws_handshake.hpp"

#include "types/ascii_text.hpp"
#include "types/utf8.hpp"

namespace velmora {

std::optional<ServerAnswer> check_ws_handshake(const ServerRequest& request) {
  if (request.method != "GET") return text_answer(405, "Request method must be `GET`");
  const auto connection = request.header("connection");
  // The search is for a substring because the header may be a list: `keep-alive, Upgrade` passes
  // once lowered. The null test must come first, as the later ones dereference the value.
  if (!connection || !is_valid_utf8(*connection) ||
      ascii_lower(*connection).find("upgrade") == std::string::npos) {
    return text_answer(400, "Connection header did not include 'upgrade'");
  }
  const auto upgrade = request.header("upgrade");
  if (!upgrade || !equals_ignoring_ascii_case(*upgrade, "websocket")) {
    return text_answer(400, "`Upgrade` header did not include 'websocket'");
  }
  const auto version = request.header("sec-websocket-version");
  if (!version || *version != "13") {
    return text_answer(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  if (!request.header("sec-websocket-key")) {
    return text_answer(400, "`Sec-WebSocket-Key` header missing");
  }
  // HTTP/1.0 offers no way to hand the connection over.
  if (request.version < 11) {
    return text_answer(426,
                       "WebSocket request couldn't be upgraded since no upgrade state was present");
  }
  return std::nullopt;
}

}  // namespace velmora
