#pragma once

// A local wall-clock time without date or zone, as a schedule names it.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace velmora {

struct TimeOfDay {
  std::uint8_t hour = 0;         // 0..23
  std::uint8_t minute = 0;       // 0..59
  std::uint8_t second = 0;       // 0..59
  std::uint32_t nanosecond = 0;  // 0..999'999'999

  std::chrono::nanoseconds since_midnight() const {
    return std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second) +
           std::chrono::nanoseconds(nanosecond);
  }

  auto operator<=>(const TimeOfDay&) const = default;
};

// "09:05:00"; a fraction only when there is one, with 3, 6 or 9 digits
// ("09:05:30.250").
std::string time_of_day_text(TimeOfDay time);

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" (any number of fraction digits;
// those past nanoseconds are cut). Two digits per field, nothing around.
// The error is a short English message such as "input is out of range".
Result<TimeOfDay, std::string> parse_time_of_day(std::string_view text);

}  // namespace velmora
