#pragma once

// The checks every request meets before routing, and the cross-origin
// headers. The server listens on loopback without authentication, so two
// safe forms stand in front of every route, preflights and the WebSocket
// upgrade included:
//   - Host must name this server (127.0.0.1:<port> or localhost:<port>):
//     otherwise 421, so a web page cannot reach us through DNS rebinding;
//   - an Origin, when present, must be the program's own extension:
//     Chromium's by its pinned id, a Firefox install once the user allowed
//     it; otherwise 403, so neither web pages nor other extensions can read
//     or drive the program. A request without Origin passes when a program
//     of the same user sent it (the peer check saw to that), but not when a
//     browser did (it carries Sec-Fetch-* headers, which no page or
//     extension can set or remove): a browser leaves the Origin out of an
//     extension's GET when the extension has host access, whichever
//     extension it is, so the extension asks the queries by POST.
// An answer allows only the accepted extension's own origin to read it
// (never "*"), for a Firefox install whose host access the user withheld.

#include <cstdint>
#include <optional>
#include <string>

#include "apps/desktop/server/http_exchange.hpp"
#include "apps/desktop/state/extension_origins.hpp"

namespace velmora {

// The id Chromium derives from the public key in the extension's manifest
// (extension/scripts/manifest.mjs).
inline constexpr const char* own_chromium_extension_id = "dmacgibfnglbknfddaejlfjncmijdbpn";

inline constexpr const char* misdirected_text = "Misdirected request: unknown Host";
inline constexpr const char* forbidden_origin_text =
    "Forbidden: Origin is not Velmora Downloader's extension";
inline constexpr const char* awaiting_approval_text =
    "Forbidden: this extension is waiting for approval in Velmora Downloader";
inline constexpr const char* denied_origin_text =
    "Forbidden: this extension was denied in Velmora Downloader (Settings, Extensions)";
inline constexpr const char* browser_without_origin_text =
    "Forbidden: a browser request without Origin";

bool host_is_allowed(const ServerRequest& request, std::uint16_t port);

// "moz-extension://<uuid>" in lower case, or nullopt for anything else.
std::optional<std::string> firefox_extension_origin(std::string_view origin);
// The browser a notice names, from the User-Agent: "Firefox 153", else "Firefox".
std::string firefox_name(const ServerRequest& request);

struct Screening {
  // The refusal, or nullopt when the request may go on.
  std::optional<ServerAnswer> refusal;
  // A Firefox install that has just begun to wait for the user's answer.
  std::optional<ExtensionOriginEntry> ask_user;
};

Screening screen_request(const ServerRequest& request, std::uint16_t port,
                         ExtensionOrigins& origins);

// Vary goes on every answer.
void add_vary(ServerAnswer& answer);
// Vary, and for a request that passed the safe forms with an Origin (the
// program's extension), Access-Control-Allow-Origin naming that origin.
void add_cors_headers(ServerAnswer& answer, std::optional<std::string_view> passed_origin);
// The answer to any OPTIONS request that passed the safe forms.
ServerAnswer preflight_answer(std::optional<std::string_view> passed_origin);

}  // namespace velmora
