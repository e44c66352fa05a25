#include "core/net/page_headers.hpp"

namespace velmora {

RequestHeaders page_request_headers(const std::optional<std::string>& cookies,
                                    const std::optional<std::string>& referrer) {
  RequestHeaders headers;
  if (cookies) headers.emplace_back("Cookie", *cookies);
  if (referrer) headers.emplace_back("Referer", *referrer);
  return headers;
}

}  // namespace velmora
