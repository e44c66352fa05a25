#pragma once

// A request that fails at the proxy reads, in libcurl's words, like any
// other network failure ("Failed to connect to 127.0.0.1 port 3128"), and
// the user cannot tell that the proxy setting is what to look at. These
// helpers recognise such failures and name the proxy, never its
// credentials.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace velmora {

// Whether a failed request failed in reaching or passing the proxy it was
// routed through (`proxy` as handed to libcurl; empty: no proxy):
// resolving or connecting to it, its handshake, or a CONNECT it refused
// (`connect_code`: CURLINFO_HTTP_CONNECTCODE, 0 when none was answered).
bool is_proxy_failure(CURLcode code, long connect_code, std::string_view client_text,
                      std::string_view proxy);

// "Could not use the proxy {host}:{port}: {client_text}".
std::string proxy_failure_text(std::string_view proxy, std::string_view client_text);

}  // namespace velmora
