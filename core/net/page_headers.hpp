#pragma once

// The headers that make the program's request for a handed-over address
// look like the browser's own: the page's cookies, then the page's address
// as Referer. Many sites refuse a file without the Referer of their own
// page (hot-link protection).
//
// The values come from outside (an extension, the page); the client refuses
// any request whose header value holds a control byte, so a CR or LF in
// either can never add a header of its own (core/net/http_client.hpp).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// ("Cookie", cookies) when given, then ("Referer", referrer) when given;
// empty texts still give their header.
RequestHeaders page_request_headers(const std::optional<std::string>& cookies,
                                    const std::optional<std::string>& referrer);

}  // namespace velmora
