#include "core/net/passing_answer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(PassingAnswer, OnlyBusyAndGatewayStatusesPass) {
  for (const unsigned status : {408u, 429u, 500u, 502u, 503u, 504u}) {
    EXPECT_TRUE(is_passing_status(status)) << status;
  }
  for (const unsigned status : {200u, 206u, 400u, 401u, 403u, 404u, 405u, 410u, 416u, 501u, 505u}) {
    EXPECT_FALSE(is_passing_status(status)) << status;
  }
}

TEST(PassingAnswer, RetryAfterReadsSecondsAndHttpDates) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    std::optional<std::string> header;
    std::optional<std::chrono::seconds> wait;
  };
  const std::vector<Case> cases = {
      {"2", std::chrono::seconds(2)},
      {"0", std::chrono::seconds(0)},
      {"120", std::chrono::seconds(120)},
      {"Sun, 06 Nov 1994 08:50:07 GMT", std::chrono::seconds(30)},
      {"Sunday, 06-Nov-94 08:50:07 GMT", std::chrono::seconds(30)},
      {"Sun Nov  6 08:50:07 1994", std::chrono::seconds(30)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", std::chrono::seconds(0)},  // already past
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(absent)"));
    HttpHeaders headers;
    if (c.header) headers.add("Retry-After", *c.header);
    EXPECT_EQ(retry_after(headers, now), c.wait);
  }
}

}  // namespace
}  // namespace velmora
