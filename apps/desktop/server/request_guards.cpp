#include "apps/desktop/server/request_guards.hpp"

#include <fmt/format.h>

#include <string>

#include "core/runtime/log.hpp"

namespace velmora {

namespace {

constexpr const char* log_target = "velmora_downloader_lib::browser_server";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool host_is_allowed(const ServerRequest& request, std::uint16_t port) {
  if (request.header_count("host") != 1) return false;
  const std::string_view host = *request.header("host");
  const std::string suffix = fmt::format(":{}", port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || iequals(name, "localhost");
}

bool origin_is_allowed(const ServerRequest& request) {
  const std::size_t count = request.header_count("origin");
  if (count == 0) return true;
  if (count > 1) return false;
  const std::string_view origin = *request.header("origin");
  for (std::string_view scheme :
       {"chrome-extension://", "moz-extension://", "safari-web-extension://"}) {
    if (starts_with_ignoring_case(origin, scheme) && origin.size() > scheme.size()) return true;
  }
  return false;
}

std::optional<ServerAnswer> screen_request(const ServerRequest& request, std::uint16_t port) {
  struct Guard {
    bool passed;
    const char* header;
    unsigned status;
    const char* text;
  };
  for (const Guard& guard :
       {Guard{host_is_allowed(request, port), "host", 421, misdirected_text},
        Guard{origin_is_allowed(request), "origin", 403, forbidden_origin_text}}) {
    if (guard.passed) continue;
    // Debug only: any web page can make these requests, and the log is no
    // place for its noise.
    log::get(log_target)
        ->debug("Refused a request from {} with {} {}", request.peer, guard.header,
                std::string(request.header(guard.header).value_or("(none)")));
    ServerAnswer answer = text_answer(guard.status, guard.text);
    add_vary(answer);
    return answer;
  }
  return std::nullopt;
}

void add_vary(ServerAnswer& answer) {
  answer.set_header("vary",
                    "origin, access-control-request-method, access-control-request-headers");
}

void add_cors_headers(ServerAnswer& answer) {
  answer.set_header("access-control-allow-origin", "*");
  add_vary(answer);
}

ServerAnswer preflight_answer() {
  ServerAnswer answer = empty_answer(200);
  add_cors_headers(answer);
  answer.set_header("access-control-allow-methods", "GET,POST,OPTIONS");
  answer.set_header("access-control-allow-headers", "content-type,authorization");
  return answer;
}

}  // namespace velmora
