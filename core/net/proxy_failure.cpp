#include "core/net/proxy_failure.hpp"

#include <optional>

#include <fmt/format.h>

#include "types/url.hpp"

namespace velmora {
namespace {

struct Endpoint {
  std::string host;
  std::string port;
};

// Host and port only: whatever credentials the address holds stay out.
Endpoint endpoint_of(std::string_view proxy) {
  if (const auto url = Url::parse(proxy); url && url->has_host()) {
    const auto port = url->port_or_default();
    return {url->host(), port ? std::to_string(*port) : std::string()};
  }
  // An environment value libcurl read as it is: drop scheme and login.
  std::string_view rest = proxy;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  if (const auto login = rest.rfind('@'); login != std::string_view::npos) {
    rest.remove_prefix(login + 1);
  }
  if (const auto path = rest.find('/'); path != std::string_view::npos) rest = rest.substr(0, path);
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos) {
    return {std::string(rest), std::string()};
  }
  return {std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

// libcurl names the host it could not reach: the proxy's when the request
// went to the proxy, the origin's when no_proxy sent it direct.
bool names_proxy(std::string_view client_text, const Endpoint& proxy) {
  std::string host = proxy.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return client_text.find(fmt::format("to {} port {} ", host, proxy.port)) !=
         std::string_view::npos;
}

}  // namespace

bool is_proxy_failure(CURLcode code, long connect_code, std::string_view client_text,
                      std::string_view proxy) {
  if (proxy.empty()) return false;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return true;
    case CURLE_COULDNT_CONNECT:
      return names_proxy(client_text, endpoint_of(proxy));
    default:
      // A tunnel the proxy would not open (407 without or with wrong
      // credentials, 403, ...).
      return connect_code != 0 && (connect_code < 200 || connect_code > 299);
  }
}

std::string proxy_failure_text(std::string_view proxy, std::string_view client_text) {
  const Endpoint endpoint = endpoint_of(proxy);
  const std::string where =
      endpoint.port.empty() ? endpoint.host : fmt::format("{}:{}", endpoint.host, endpoint.port);
  return fmt::format("Could not use the proxy {}: {}", where, client_text);
}

}  // namespace velmora
