/*
 * Writes a clock time as text and reads one back. The parser drives a scanner over the text field
 * by field, from the hour to the optional fraction, and hands on the first error it meets. The
 * scanner's position only moves forward, so the fields have to be read in the order in which they
 * stand. Each error is one of four fixed messages, copied into a string.
 */
#include "types/time_of_day.hpp"

#include <fmt/format.h>

namespace velmora {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  bool next_is(char c) const { return !at_end() && text_[at_] == c; }

  // Two digits no greater than `max`.
  Result<std::uint8_t, std::string> two_digits(unsigned max) {
    // With fewer than two characters left, a stray character outweighs the missing one: "x" is
    // invalid, while "9" or nothing at all is a premature end.
    if (text_.size() - at_ < 2) {
      for (std::size_t i = at_; i < text_.size(); ++i) {
        if (!is_digit(text_[i])) return fail(std::string(kInvalid));
      }
      return fail(std::string(kTooShort));
    }
    if (!is_digit(text_[at_]) || !is_digit(text_[at_ + 1])) return fail(std::string(kInvalid));
    const unsigned value = unsigned(text_[at_] - '0') * 10 + unsigned(text_[at_ + 1] - '0');
    at_ += 2;
    if (value > max) return fail(std::string(kOutOfRange));
    return static_cast<std::uint8_t>(value);
  }

  Status<std::string> expect(char c) {
    if (at_end()) return fail(std::string(kTooShort));
    if (text_[at_] != c) return fail(std::string(kInvalid));
    ++at_;
    return Unit{};
  }

  // One or more digits; those past the ninth are read and dropped.
  Result<std::uint32_t, std::string> fraction() {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (!at_end() && is_digit(text_[at_])) {
      // Nine digits reach at most 999'999'999, which fits 32 bits. Later digits are still counted
      // and consumed.
      if (digits < 9) value = value * 10 + std::uint32_t(text_[at_] - '0');
      ++digits;
      ++at_;
    }
    if (digits == 0) return fail(std::string(at_end() ? kTooShort : kInvalid));
    // Scales the digits up to nanoseconds: "25" is read as 25 and multiplied by ten seven times,
    // giving 250'000'000.
    for (std::size_t i = digits; i < 9; ++i) value *= 10;
    return value;
  }

  static constexpr std::string_view kTooShort = "premature end of input";
  static constexpr std::string_view kInvalid = "input contains invalid characters";
  static constexpr std::string_view kOutOfRange = "input is out of range";
  static constexpr std::string_view kTrailing = "trailing input";

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string time_of_day_text(TimeOfDay time) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
  const std::uint32_t fraction = time.nanosecond;
  if (fraction == 0) return text;
  // The coarsest unit is tried first: 250'000'000 gives ".250", 250'000 gives ".000250" and 1'500
  // gives ".000001500".
  if (fraction % 1'000'000 == 0) return text + fmt::format(".{:03}", fraction / 1'000'000);
  if (fraction % 1'000 == 0) return text + fmt::format(".{:06}", fraction / 1'000);
  return text + fmt::format(".{:09}", fraction);
}

Result<TimeOfDay, std::string> parse_time_of_day(std::string_view text) {
  TimeScanner scan(text);
  TimeOfDay time;

  auto hour = scan.two_digits(23);
  if (!hour) return fail(std::move(hour).error());
  time.hour = *hour;
  if (auto colon = scan.expect(':'); !colon) return fail(std::move(colon).error());
  auto minute = scan.two_digits(59);
  if (!minute) return fail(std::move(minute).error());
  time.minute = *minute;

  // Seconds are optional and a fraction is read only after them, so "09:05.5" is refused as
  // trailing input below.
  if (scan.next_is(':')) {
    (void)scan.expect(':');
    auto second = scan.two_digits(59);
    if (!second) return fail(std::move(second).error());
    time.second = *second;
    if (scan.next_is('.')) {
      (void)scan.expect('.');
      auto fraction = scan.fraction();
      if (!fraction) return fail(std::move(fraction).error());
      time.nanosecond = *fraction;
    }
  }
  if (!scan.at_end()) return fail(std::string(TimeScanner::kTrailing));
  return time;
}

}  // namespace velmora
