/*
 * Maps a path to a RouteMatch and checks the method, id and content type that go with it. Exact
 * paths are tried first, then the two prefixes whose next segment is an id. Matching works on the
 * path as sent and leaves the id encoded; decode_path_parameter is a separate step, so an escaped
 * slash (%2F) in an id cannot change which route matches. The functions share no mutable state.
 */
#include "apps/desktop/server/route_table.hpp"

#include <array>

#include "apps/desktop/server/http_exchange.hpp"
#include "types/ascii_text.hpp"
#include "types/utf8.hpp"

namespace velmora {

namespace {

struct FixedRoute {
  std::string_view path;
  RouteId id;
  bool get_route;
  bool json_body;
  bool also_post;
};

// The flags follow the field order: get_route, json_body, also_post. Paths compare whole, so
// "/ping/" does not match.
constexpr std::array<FixedRoute, 8> fixed_routes{{
    {"/ping", RouteId::ping, true, false, false},
    {"/api/show-dialog", RouteId::show_dialog, false, true, false},
    {"/api/show-dialog/batch", RouteId::show_batch_dialog, false, true, false},
    {"/api/status", RouteId::status, true, false, true},
    {"/api/queues", RouteId::list_queues, true, false, true},
    {"/api/downloads", RouteId::list_downloads, true, false, true},
    {"/api/media/download", RouteId::media_download, false, true, false},
    {"/ws", RouteId::websocket, true, false, false},
}};

// Returns -1 for a character that is not a hex digit, which the decoder tests before combining two
// values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts the characters HTTP allows in a token. A slash is not among them, so a media type with a
// second slash fails.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<RouteMatch> match_route(std::string_view path) {
  for (const auto& route : fixed_routes) {
    if (route.path == path) {
      return RouteMatch{route.id, route.get_route, route.json_body, route.also_post, {}};
    }
  }
  constexpr std::string_view hand_overs = "/api/hand-overs/";
  if (path.substr(0, hand_overs.size()) == hand_overs) {
    const std::string_view rest = path.substr(hand_overs.size());
    const auto slash = rest.find('/');
    // An empty id is refused, both at the end of the path and before a slash.
    if (rest.empty() || slash == 0) return std::nullopt;
    if (slash == std::string_view::npos) {
      // Asked by POST too, as the other queries, so the browser names the extension.
      return RouteMatch{RouteId::hand_over_outcome, true, false, true, std::string(rest)};
    }
    // The split is at the first slash: "42/withdraw" gives id "42", while "a/b/withdraw" leaves
    // "b/withdraw" and matches nothing.
    if (rest.substr(slash + 1) != "withdraw") return std::nullopt;
    return RouteMatch{RouteId::withdraw_hand_over, false, false, false,
                      std::string(rest.substr(0, slash))};
  }
  constexpr std::string_view prefix = "/api/downloads/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  // Unlike a hand-over, a download has no route for its id alone, so "/api/downloads/7" is not
  // matched.
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  const std::string_view action = rest.substr(slash + 1);
  RouteId id;
  if (action == "pause") {
    id = RouteId::pause_download;
  } else if (action == "resume") {
    id = RouteId::resume_download;
  } else if (action == "cancel") {
    id = RouteId::cancel_download;
  } else {
    return std::nullopt;
  }
  return RouteMatch{id, false, false, false, std::string(rest.substr(0, slash))};
}

const char* allowed_methods(const RouteMatch& route) {
  if (route.also_post) return "GET,HEAD,POST";
  return route.get_route ? "GET,HEAD" : "POST";
}

// The comparison is case-sensitive, and HEAD is accepted wherever GET is. Must agree with
// allowed_methods, which names the same methods.
bool method_is_allowed(const RouteMatch& route, std::string_view method) {
  if (method == "POST") return !route.get_route || route.also_post;
  return route.get_route && (method == "GET" || method == "HEAD");
}

std::optional<std::string> decode_path_parameter(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two characters after the percent sign. A broken one stays as it is: "100%"
    // and "%zz" come out unchanged.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  // Checked on the whole result, because one character may span several escapes: "%C3%A9" is
  // valid, "%C3" alone is not.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view essence = *value;
  // Without a semicolon find returns npos, and substr then keeps the whole value.
  essence = trim(essence.substr(0, essence.find(';')));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!equals_ignoring_ascii_case(type, "application")) return false;
  // Accepts "application/problem+json" as well as "application/json", in any case.
  return equals_ignoring_ascii_case(subtype, "json") || ascii_lower(subtype).ends_with("+json");
}

}  // namespace velmora
