#include "types/time_text.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono;

// 2024-02-29T23:59:58Z
const UtcTime base = UtcTime{seconds{1709251198}};

TEST(TimeText, WritesTheShortestExactFraction) {
  struct Case {
    nanoseconds past;
    const char* json;
  };
  const Case cases[] = {
      {nanoseconds{0}, "2024-02-29T23:59:58Z"},
      {milliseconds{500}, "2024-02-29T23:59:58.500Z"},
      {milliseconds{120}, "2024-02-29T23:59:58.120Z"},
      {microseconds{1}, "2024-02-29T23:59:58.000001Z"},
      {microseconds{123400}, "2024-02-29T23:59:58.123400Z"},
      {nanoseconds{1}, "2024-02-29T23:59:58.000000001Z"},
      {nanoseconds{999999999}, "2024-02-29T23:59:58.999999999Z"},
      {seconds{2}, "2024-03-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_time_text(base + c.past), c.json);
    std::string store = c.json;
    store.replace(store.size() - 1, 1, "+00:00");
    EXPECT_EQ(store_time_text(base + c.past), store);
    EXPECT_EQ(parse_rfc3339(c.json), base + c.past);
  }
  EXPECT_EQ(json_time_text(UtcTime{seconds{-1}}), "1969-12-31T23:59:59Z");
}

TEST(TimeText, ReadsAnyOffsetIntoUtc) {
  struct Case {
    const char* text;
    nanoseconds past;  // after base
  };
  const Case cases[] = {
      {"2024-02-29T23:59:58Z", nanoseconds{0}},
      {"2024-02-29t23:59:58z", nanoseconds{0}},
      {"2024-02-29 23:59:58Z", nanoseconds{0}},
      {"2024-02-29T23:59:58+00:00", nanoseconds{0}},
      {"2024-02-29T23:59:58-00:00", nanoseconds{0}},
      {"2024-03-01T01:29:58+01:30", nanoseconds{0}},
      {"2024-02-29T18:59:58.25-05:00", milliseconds{250}},
      // digits past nanoseconds are cut
      {"2024-02-29T23:59:58.1234567891234Z", nanoseconds{123456789}},
      // a leap second keeps its date, as the last instant of second 59
      {"2024-02-29T23:59:60Z", seconds{1} + nanoseconds{999999999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339(c.text), base + c.past);
  }
}

TEST(TimeText, RefusesWhatIsNotAnRfc3339DateTime) {
  const char* refused[] = {
      "",
      "2024-02-29",
      "2024-02-29T23:59:58",   // no offset
      "2024-02-29T23:59Z",     // no seconds
      "2023-02-29T00:00:00Z",  // not a leap year
      "2024-13-01T00:00:00Z",
      "2024-02-29T24:00:00Z",
      "2024-02-29T23:60:00Z",
      "2024-02-29T23:59:61Z",
      "2024-02-29T23:59:58.Z",
      "2024-02-29T23:59:58+0100",
      "2024-02-29T23:59:58+24:00",
      "2024-02-29T23:59:58Z ",
      "24-02-29T23:59:58Z",
      "9999-12-31T23:59:59Z",  // beyond what nanosecond times hold
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_rfc3339(text).has_value());
  }
}

TEST(TimeText, NowRoundTripsThroughBothForms) {
  const UtcTime now = utc_now();
  EXPECT_EQ(parse_rfc3339(json_time_text(now)), now);
  EXPECT_EQ(parse_rfc3339(store_time_text(now)), now);
}

}  // namespace
}  // namespace velmora
