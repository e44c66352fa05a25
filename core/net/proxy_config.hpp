#pragma once

// Which proxy each request goes through. libcurl takes one proxy per easy
// handle and reads only some of the environment's variables itself (it
// ignores upper-case HTTP_PROXY on purpose), so the client decides the proxy
// of every request itself and tells libcurl exactly, never letting it
// consult the environment. The process environment is only read, never
// written: the client may be rebuilt while other threads run.

#include <optional>
#include <string>
#include <string_view>

#include "types/core_error.hpp"
#include "types/result.hpp"
#include "types/settings.hpp"

namespace velmora {

struct ProxyCredentials {
  std::string username;
  std::string password;
};

// A proxy given in the settings, its address already in the form libcurl
// reads without guessing ("scheme://host:port").
struct ProxyEndpoint {
  std::string address;
  std::optional<ProxyCredentials> credentials{};  // Basic authentication
};

// The environment's proxy variables, read once; empty texts when unset. For
// each, the lower-case name wins over the upper-case one. Proxy addresses
// are normalised like manual ones (normalize_proxy_address).
struct EnvironmentProxies {
  std::string http;      // http_proxy, HTTP_PROXY
  std::string https;     // https_proxy, HTTPS_PROXY
  std::string all;       // all_proxy, ALL_PROXY
  std::string no_proxy;  // no_proxy, NO_PROXY

  static EnvironmentProxies from_process();
};

enum class ProxySource {
  environment,  // the proxies of the process environment
  none,         // every request direct, whatever the environment says
  manual,       // the endpoints below; the environment covers the rest
};

struct ProxyChoice {
  ProxySource source = ProxySource::environment;
  std::optional<ProxyEndpoint> http{};   // manual: for http:// requests
  std::optional<ProxyEndpoint> https{};  // manual: for https:// requests
  // manual: replaces the environment's exception list for every proxy.
  std::optional<std::string> no_proxy{};
};

// What one request tells libcurl: CURLOPT_PROXY (empty: direct),
// CURLOPT_NOPROXY and the proxy's Basic credentials.
struct ProxyRoute {
  std::string proxy;
  std::string no_proxy;
  std::optional<ProxyCredentials> credentials;
};

// The choice a `ProxySettings` makes. Modes are compared exactly: "none",
// "manual", and anything else means the environment. An address that cannot
// be used gives UnknownError "Invalid HTTP proxy: ..." / "Invalid HTTPS
// proxy: ..." (the HTTP one is checked first).
CoreResult<ProxyChoice> proxy_choice_from_settings(const ProxySettings& settings);

// A proxy address as libcurl should read it. A text that is not a URL with a
// host, and names no scheme, is tried again with "http://" in front (the
// first error is reported when that fails too); the SOCKS schemes default to
// port 1080, http and https to their own ports (libcurl would assume 1080 for
// any proxy).
Result<std::string, std::string> normalize_proxy_address(std::string_view text);

// The route of a request whose address has this scheme ("http" or "https").
ProxyRoute route_for(const ProxyChoice& choice, const EnvironmentProxies& environment,
                     std::string_view scheme);

}  // namespace velmora
