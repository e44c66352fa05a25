/*
 * Parses the address only to find a host for the error; the address itself is passed on unchanged,
 * even when it does not parse.
 */
#include "core/net/auth_error.hpp"

#include "types/url.hpp"

namespace velmora {

CoreError authentication_error(const std::string& url, unsigned status) {
  const auto parsed = Url::parse(url);
  std::string domain =
      parsed && parsed->has_host() && !parsed->host().empty() ? parsed->host() : "unknown";
  return CoreError::authentication_required(std::move(domain), url,
                                            static_cast<std::uint16_t>(status));
}

}  // namespace velmora
