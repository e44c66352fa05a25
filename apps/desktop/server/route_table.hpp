#pragma once

// The thirteen routes, matched by path first and by method second, and the
// inputs the router itself checks before a handler runs.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class RouteId {
  ping,
  show_dialog,
  show_batch_dialog,
  status,
  list_queues,
  list_downloads,
  pause_download,
  resume_download,
  cancel_download,
  media_download,
  hand_over_outcome,
  withdraw_hand_over,
  websocket,
};

struct RouteMatch {
  RouteId id;
  bool get_route = false;  // GET (and HEAD); otherwise POST
  bool json_body = false;  // reads a JSON request record
  // A query a browser extension asks by POST: a browser sends the
  // extension's Origin on a POST, never on its GET (request_guards.hpp).
  bool also_post = false;
  std::string raw_id;  // the ":id" segment as sent, for the control and hand-over routes
};

// By path only (no query); nullopt answers 404.
std::optional<RouteMatch> match_route(std::string_view path);

// The value of Allow on a 405: "GET,HEAD", "GET,HEAD,POST" or "POST".
const char* allowed_methods(const RouteMatch& route);
bool method_is_allowed(const RouteMatch& route, std::string_view method);

// Percent-decodes a path segment; nullopt when the result is not UTF-8.
std::optional<std::string> decode_path_parameter(std::string_view raw);

// An application type whose subtype is json or carries the +json suffix;
// parameters such as charset are allowed.
bool is_json_content_type(std::optional<std::string_view> value);

inline constexpr const char* unsupported_media_type_text =
    "Expected request with `Content-Type: application/json`";

}  // namespace velmora
