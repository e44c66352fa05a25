#include "core/net/passing_answer.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

namespace velmora {
namespace {

// The three forms RFC 9110 says a recipient must accept.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
  static constexpr const char* kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // obsolete RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  const std::string owned(text);
  for (const char* form : kForms) {
    std::tm parts{};
    const char* end = ::strptime(owned.c_str(), form, &parts);
    if (end == nullptr || *end != '\0') continue;
    const std::time_t seconds = ::timegm(&parts);
    if (seconds == static_cast<std::time_t>(-1)) continue;
    return std::chrono::system_clock::from_time_t(seconds);
  }
  return std::nullopt;
}

}  // namespace

bool is_passing_status(unsigned status) {
  switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

std::optional<std::chrono::seconds> retry_after(const HttpHeaders& headers,
                                                std::chrono::system_clock::time_point now) {
  const auto text = headers.text("Retry-After");
  if (!text) return std::nullopt;
  if (const auto seconds = parse_header_number(*text)) {
    // Far beyond any wait the engine would take: the caller only needs to
    // see that it is long.
    constexpr std::uint64_t kCap = 365ULL * 24 * 3600;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(*seconds, kCap)));
  }
  const auto date = parse_http_date(*text);
  if (!date) return std::nullopt;
  if (*date <= now) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

}  // namespace velmora
