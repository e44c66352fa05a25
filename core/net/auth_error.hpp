#pragma once

#include <string>

#include "types/core_error.hpp"

namespace velmora {

// AuthenticationRequired for an answer 401/403 to `url`: the domain is the
// address's host as the URL parser reads it, "unknown" when it has none.
CoreError authentication_error(const std::string& url, unsigned status);

}  // namespace velmora
