#pragma once

// What a WebSocket connection sends: a compact JSON text for four kinds of
// engine event and for each hand-over's end, and the answers to the
// extension's keep-alive pings.

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/state/hand_over_book.hpp"
#include "types/core_event.hpp"

namespace velmora {

// The text for an event of the four kinds the extension follows; nullopt
// for every other kind.
std::optional<std::string> ws_message_for(const CoreEvent& event);

// {"type":"hand_over","id":…,"outcome":"taken"|"cancelled"|"given back"}.
std::string ws_message_for(const HandOverNews& news);

// "ping" or "\"ping\"", blanks around allowed, answer "\"pong\"".
bool is_ping_text(std::string_view text);
inline constexpr std::string_view pong_text = "\"pong\"";

}  // namespace velmora
