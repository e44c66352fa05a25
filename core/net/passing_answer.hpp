#pragma once

// Answers that say "not now" rather than "no": a server that is busy,
// restarting or behind a struggling gateway often serves the file a moment
// later. Such an answer is worth another request; any other error status
// is the server's last word.

#include <chrono>
#include <optional>

#include "core/net/http_headers.hpp"

namespace velmora {

// 408, 429, 500, 502, 503 and 504.
bool is_passing_status(unsigned status);

// The wait an answer's Retry-After asks for: delta-seconds, or an HTTP date
// measured from `now` (a date already past asks for no wait). None when the
// header is absent or unreadable.
std::optional<std::chrono::seconds> retry_after(const HttpHeaders& headers,
                                                std::chrono::system_clock::time_point now);

}  // namespace velmora
