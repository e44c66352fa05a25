/*
 * Converts between UTC time points and RFC 3339 text. Both writers share one formatter and differ
 * only in the zone suffix they pass. The parser reads the fields through a small cursor, strictly
 * from left to right, checks their ranges, subtracts the offset and builds the nanosecond count
 * from whole seconds plus fraction. A failure of any kind gives an empty optional, without a
 * reason.
 */
#include "types/time_text.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace velmora {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

std::string time_text(UtcTime time, std::string_view zone) {
  // Rounds toward the past, not toward zero, so the clock part is never negative: one nanosecond
  // before 1970 becomes 1969-12-31 with 23:59:59.999999999.
  const auto day = date::floor<date::days>(time);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<nanoseconds> clock{time - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                                 unsigned(ymd.month()), unsigned(ymd.day()), clock.hours().count(),
                                 clock.minutes().count(), clock.seconds().count());
  const auto fraction = clock.subseconds().count();
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      text += fmt::format(".{:06}", fraction / 1'000);
    } else {
      text += fmt::format(".{:09}", fraction);
    }
  }
  text += zone;
  return text;
}

// A cursor over the text that reads fixed-width decimal fields.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Moves the cursor and writes `out` only when all `count` characters are digits; a failed read
  // leaves both as they were.
  bool digits(std::size_t count, int& out) {
    if (pos_ + count > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }

  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool one_of(std::string_view chars, char& out) {
    if (pos_ >= text_.size() || chars.find(text_[pos_]) == std::string_view::npos) return false;
    out = text_[pos_++];
    return true;
  }

  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

UtcTime utc_now() {
  // The tick of system_clock depends on the platform, hence the cast.
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string json_time_text(UtcTime time) {
  return time_text(time, "Z");
}

std::string store_time_text(UtcTime time) {
  return time_text(time, "+00:00");
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  if (!(in.digits(4, year) && in.literal('-') && in.digits(2, month) && in.literal('-') &&
        in.digits(2, day) && in.one_of("Tt ", separator) && in.digits(2, hour) && in.literal(':') &&
        in.digits(2, minute) && in.literal(':') && in.digits(2, second))) {
    return std::nullopt;
  }
  std::int64_t fraction_ns = 0;
  if (in.literal('.')) {
    if (!in.at_digit()) return std::nullopt;
    std::int64_t scale = 100'000'000;
    int digit = 0;
    // The first digit counts 100'000'000 ns and each later one a tenth of the one before. After
    // nine digits the scale is 0, so further digits are consumed but add nothing.
    while (in.at_digit()) {
      in.digits(1, digit);
      fraction_ns += digit * scale;
      scale /= 10;
    }
  }
  int offset_minutes = 0;
  char zone = 0;
  if (!in.one_of("Zz+-", zone)) return std::nullopt;
  if (zone == '+' || zone == '-') {
    int offset_hours = 0, offset_mins = 0;
    if (!(in.digits(2, offset_hours) && in.literal(':') && in.digits(2, offset_mins))) {
      return std::nullopt;
    }
    if (offset_hours > 23 || offset_mins > 59) return std::nullopt;
    // "-05:30" gives -330 minutes. The offset says how far local time is ahead of UTC, so it is
    // subtracted below: 10:20 at "+02:00" is 08:20 UTC.
    offset_minutes = (offset_hours * 60 + offset_mins) * (zone == '-' ? -1 : 1);
  }
  if (!in.done()) return std::nullopt;

  const date::year_month_day ymd{date::year{year}, date::month{unsigned(month)},
                                 date::day{unsigned(day)}};
  // Up to here the fields are only known to be digits; ok() refuses dates such as 30 February.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) {
    second = 59;
    fraction_ns = 999'999'999;
  }

  // Whole seconds first, so that the range check happens before the
  // multiplication into nanoseconds could overflow.
  const std::int64_t whole_seconds =
      std::int64_t{date::sys_days{ymd}.time_since_epoch().count()} * 86'400 + hour * 3'600 +
      minute * 60 + second - std::int64_t{offset_minutes} * 60;
  // One second less than the largest whole second that fits, which leaves room for adding the
  // fraction.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (whole_seconds > limit || whole_seconds < -limit) return std::nullopt;
  return UtcTime{nanoseconds{whole_seconds * 1'000'000'000 + fraction_ns}};
}

}  // namespace velmora
