#include "core/net/proxy_config.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "types/settings.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

std::string first_set_variable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool is_socks_scheme(std::string_view scheme) {
  return scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
}

bool has_usable_host(const Url& url) {
  return url.has_host() && !url.host().empty();
}

std::string address_for_curl(const Url& url) {
  std::string address = url.scheme() + "://";
  if (!url.username().empty() || !url.password().empty()) {
    address.append(url.username());
    if (!url.password().empty()) {
      address.push_back(':');
      address.append(url.password());
    }
    address.push_back('@');
  }
  address.append(url.host());
  std::optional<std::uint16_t> port = url.port_or_default();
  if (!port && is_socks_scheme(url.scheme())) port = 1080;
  if (port) address.append(fmt::format(":{}", *port));
  return address;
}

std::optional<ProxyCredentials> credentials_of(const ProxySettings& settings) {
  if (!settings.username || !settings.password) return std::nullopt;
  return ProxyCredentials{*settings.username, *settings.password};
}

// Manual-mode endpoint from a settings text; nullopt when the text is absent
// or empty.
Result<std::optional<ProxyEndpoint>, CoreError> manual_endpoint(
    const std::optional<std::string>& address, const ProxySettings& settings,
    std::string_view failure_prefix) {
  if (!address || address->empty()) return std::optional<ProxyEndpoint>{};
  auto normalized = normalize_proxy_address(*address);
  if (!normalized) {
    return fail(CoreError::unknown(fmt::format("{}{}", failure_prefix, normalized.error())));
  }
  return std::optional<ProxyEndpoint>{
      ProxyEndpoint{std::move(normalized).value(), credentials_of(settings)}};
}

}  // namespace

EnvironmentProxies EnvironmentProxies::from_process() {
  // Addresses get the same reading as manual ones (http://proxy means port
  // 80, not libcurl's 1080); one that does not read goes to libcurl as it
  // is, which then reports it on the first request.
  auto proxy_variable = [](const char* lower, const char* upper) {
    std::string value = first_set_variable(lower, upper);
    if (value.empty()) return value;
    auto normalized = normalize_proxy_address(value);
    return normalized ? std::move(normalized).value() : value;
  };
  EnvironmentProxies environment;
  environment.http = proxy_variable("http_proxy", "HTTP_PROXY");
  environment.https = proxy_variable("https_proxy", "HTTPS_PROXY");
  environment.all = proxy_variable("all_proxy", "ALL_PROXY");
  environment.no_proxy = first_set_variable("no_proxy", "NO_PROXY");
  return environment;
}

Result<std::string, std::string> normalize_proxy_address(std::string_view text) {
  auto first = Url::parse_or_error(text);
  if (first && has_usable_host(first.value())) return address_for_curl(first.value());
  // Only a text without a scheme is worth a second try: "http://" in front
  // of "http://[bad" would read as a proxy named "http".
  if (!first && text.find("://") != std::string_view::npos) {
    return fail(std::string(url_error_message(first.error())));
  }
  auto second = Url::parse_or_error(std::string("http://").append(text));
  if (second && has_usable_host(second.value())) return address_for_curl(second.value());
  if (!first) return fail(std::string(url_error_message(first.error())));
  // The text read as an address without a host ("host:port" reads as scheme
  // "host"); the second reading says what is wrong with it.
  return fail(second ? std::string("empty host") : std::string(url_error_message(second.error())));
}

CoreResult<ProxyChoice> proxy_choice_from_settings(const ProxySettings& settings) {
  ProxyChoice choice;
  if (settings.mode == "none") {
    choice.source = ProxySource::none;
    return choice;
  }
  if (settings.mode != "manual") return choice;

  choice.source = ProxySource::manual;
  auto http = manual_endpoint(settings.http_proxy, settings, "Invalid HTTP proxy: ");
  if (!http) return fail(std::move(http).error());
  choice.http = std::move(http).value();
  auto https = manual_endpoint(settings.https_proxy, settings, "Invalid HTTPS proxy: ");
  if (!https) return fail(std::move(https).error());
  choice.https = std::move(https).value();
  if (settings.no_proxy && !settings.no_proxy->empty()) {
    // libcurl takes the list as a C string; a NUL would silently cut it short.
    if (settings.no_proxy->find('\0') != std::string::npos) {
      return fail(CoreError::unknown("Invalid no_proxy list: it holds a NUL character"));
    }
    choice.no_proxy = *settings.no_proxy;
  }
  return choice;
}

ProxyRoute route_for(const ProxyChoice& choice, const EnvironmentProxies& environment,
                     std::string_view scheme) {
  ProxyRoute route;
  if (choice.source == ProxySource::none) return route;

  const bool secure = scheme == "https";
  route.no_proxy = environment.no_proxy;
  if (choice.source == ProxySource::manual) {
    if (choice.no_proxy) route.no_proxy = *choice.no_proxy;
    const auto& endpoint = secure ? choice.https : choice.http;
    if (endpoint) {
      route.proxy = endpoint->address;
      route.credentials = endpoint->credentials;
      return route;
    }
  }
  route.proxy = secure ? environment.https : environment.http;
  if (route.proxy.empty()) route.proxy = environment.all;
  return route;
}

}  // namespace velmora
