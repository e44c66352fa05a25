#pragma once

// UTC times and their RFC 3339 texts. Records carry times as UTC with
// nanosecond resolution; JSON writes them with "Z", the database with
// "+00:00", and both read any RFC 3339 date-time back into UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();

// "2024-05-01T10:20:30Z", or with ".120" / ".000001" / ".000000001" before
// the "Z": the shortest of 3, 6 or 9 fraction digits that is exact, and no
// point at all on a whole second.
std::string json_time_text(UtcTime time);

// The same text ending in "+00:00" instead of "Z".
std::string store_time_text(UtcTime time);

// Any RFC 3339 date-time: "T", "t" or a space between date and time, any
// number of fraction digits (those past nanoseconds are cut), "Z", "z" or a
// numeric offset "+hh:mm"/"-hh:mm". A leap second ":60" is taken as the last
// nanosecond of second 59, which keeps the date and the order of times.
// Times outside what UtcTime holds (about 1678 to 2261) are refused.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace velmora
