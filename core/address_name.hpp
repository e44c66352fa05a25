#pragma once

// The name a new download of an address is stored under before any free-name
// search: the address's own last path component, or the server's answer
// when that component has no extension to go by.

#include <optional>
#include <string>

#include "core/net/http_client.hpp"
#include "types/url.hpp"

namespace velmora {

// The probe sends `referrer` and `cookies` like every request of the
// download. A probe that fails keeps the address's own name.
std::string name_for_address(const HttpClient& client, const std::string& address,
                             const Url& parsed, const std::optional<std::string>& referrer,
                             const std::optional<std::string>& cookies);

}  // namespace velmora
