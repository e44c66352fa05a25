/*
 * Turns the Host and Origin of a request into a Screening, and builds the cross-origin headers for
 * answers. screen_request runs the Host check first and asks for an origin ruling only when it
 * passes, so a request with a wrong Host never touches ExtensionOrigins. The only lasting state
 * used is that ExtensionOrigins object, which the caller passes in. The header helpers do not
 * check the origin they are given, so they rely on screening having come first.
 */
#include "apps/desktop/server/request_guards.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string>

#include "core/runtime/log.hpp"
#include "types/ascii_text.hpp"

namespace velmora {

namespace {

constexpr const char* log_target = "velmora_downloader_lib::browser_server";
constexpr std::string_view chromium_scheme = "chrome-extension://";
constexpr std::string_view firefox_scheme = "moz-extension://";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// Accepts the 8-4-4-4-12 layout only, with hex digits in either case; version and variant digits
// are not checked.
bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F may be.
    if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// A default-constructed ruling means the request passes. ask_user is filled only together with a
// refusal.
struct OriginRuling {
  const char* refusal = nullptr;  // null: passes
  std::optional<ExtensionOriginEntry> ask_user;
};

bool made_by_browser(const ServerRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (starts_with_ignoring_case(name, "sec-fetch-")) return true;
  }
  return false;
}

OriginRuling rule_on_origin(const ServerRequest& request, ExtensionOrigins& origins) {
  const std::size_t count = request.header_count("origin");
  // A null text makes a passing ruling, which the case without an Origin relies on.
  const auto refused = [](const char* text) { return OriginRuling{text, std::nullopt}; };
  if (count == 0) return refused(made_by_browser(request) ? browser_without_origin_text : nullptr);
  // With two Origin fields, header() could speak for only one of them, so neither is believed.
  if (count > 1) return refused(forbidden_origin_text);
  const std::string_view origin = *request.header("origin");
  // The scheme matches in any case, the id only exactly. The prefix test must come first, since
  // substr throws when the offset lies past the end.
  if (starts_with_ignoring_case(origin, chromium_scheme) &&
      origin.substr(chromium_scheme.size()) == own_chromium_extension_id) {
    return {};
  }
  const auto firefox = firefox_extension_origin(origin);
  if (!firefox) return refused(forbidden_origin_text);
  const std::string browser = firefox_name(request);
  // The origin judged is the lower-cased form, so two spellings of one UUID count as the same
  // install.
  const auto judged = origins.judge(*firefox, browser);
  OriginRuling ruling;
  if (judged.verdict == OriginVerdict::allowed) return ruling;
  ruling.refusal =
      judged.verdict == OriginVerdict::denied ? denied_origin_text : awaiting_approval_text;
  if (judged.ask_user) ruling.ask_user = {*firefox, browser, OriginVerdict::waiting};
  return ruling;
}

}  // namespace

bool host_is_allowed(const ServerRequest& request, std::uint16_t port) {
  // Exactly one Host is required, which also makes the dereference below valid.
  if (request.header_count("host") != 1) return false;
  const std::string_view host = *request.header("host");
  const std::string suffix = fmt::format(":{}", port);
  // For port 8080 the suffix is ":8080", so "localhost:8080" leaves "localhost". A Host without a
  // port is refused, and so is a bare ":8080", because the name must not be empty.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || equals_ignoring_ascii_case(name, "localhost");
}

std::optional<std::string> firefox_extension_origin(std::string_view origin) {
  if (!starts_with_ignoring_case(origin, firefox_scheme)) return std::nullopt;
  const std::string_view id = origin.substr(firefox_scheme.size());
  if (!is_hyphenated_uuid(id)) return std::nullopt;
  return std::string(firefox_scheme) + ascii_lower(id);
}

std::string firefox_name(const ServerRequest& request) {
  const std::string_view agent = request.header("user-agent").value_or("");
  constexpr std::string_view marker = "Firefox/";
  const auto at = agent.find(marker);
  if (at == std::string_view::npos) return "Firefox";
  std::string version;
  // Takes leading digits only, at most four: "Firefox/153.0" gives "Firefox 153". The cap bounds
  // how much text from the peer reaches the name.
  for (std::size_t i = at + marker.size();
       i < agent.size() && std::isdigit(static_cast<unsigned char>(agent[i])) && version.size() < 4;
       ++i) {
    version += agent[i];
  }
  return version.empty() ? "Firefox" : "Firefox " + version;
}

Screening screen_request(const ServerRequest& request, std::uint16_t port,
                         ExtensionOrigins& origins) {
  Screening screening;
  // These start values describe a Host refusal; the origin branch replaces them.
  const char* header = "host";
  unsigned status = 421;
  const char* text = nullptr;
  if (!host_is_allowed(request, port)) {
    text = misdirected_text;
  } else {
    auto ruling = rule_on_origin(request, origins);
    // Moved out before the refusal is built, so one Screening can carry both the 403 and the
    // question for the user.
    screening.ask_user = std::move(ruling.ask_user);
    header = "origin";
    status = 403;
    text = ruling.refusal;
  }
  if (text == nullptr) return screening;
  // Debug only: any web page can make these requests, and the log is no
  // place for its noise.
  log::get(log_target)
      ->debug("Refused a request from {} with {} {}", request.peer, header,
              std::string(request.header(header).value_or("(none)")));
  ServerAnswer answer = text_answer(status, text);
  add_vary(answer);
  screening.refusal = std::move(answer);
  return screening;
}

// The answer depends on these request headers, so a cache must not reuse it for a request where
// they differ.
void add_vary(ServerAnswer& answer) {
  answer.set_header("vary",
                    "origin, access-control-request-method, access-control-request-headers");
}

void add_cors_headers(ServerAnswer& answer, std::optional<std::string_view> passed_origin) {
  add_vary(answer);
  if (passed_origin) answer.set_header("access-control-allow-origin", std::string(*passed_origin));
}

// The method list is the same for every path, because the route is not consulted here.
ServerAnswer preflight_answer(std::optional<std::string_view> passed_origin) {
  ServerAnswer answer = empty_answer(200);
  add_cors_headers(answer, passed_origin);
  answer.set_header("access-control-allow-methods", "GET,POST,OPTIONS");
  answer.set_header("access-control-allow-headers", "content-type,authorization");
  return answer;
}

}  // namespace velmora
