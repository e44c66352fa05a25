/*
 * Turns weekdays into short names and reads them back from JSON. The name tables follow the order
 * of the Weekday enumerators, so a day's number is its index in each of them, and a reorder must
 * change them together.
 */
#include "types/weekday.hpp"

#include <array>

#include "types/unicode_lowercase.hpp"

namespace velmora {

namespace {

constexpr std::array<std::string_view, 7> kShortNames = {"mon", "tue", "wed", "thu",
                                                         "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> kFullNames = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
constexpr std::array<std::string_view, 7> kDebugNames = {"Mon", "Tue", "Wed", "Thu",
                                                         "Fri", "Sat", "Sun"};

}  // namespace

std::string_view weekday_json_name(Weekday day) {
  // A value outside 0 to 6, possible through a cast, makes at() throw std::out_of_range.
  return kShortNames.at(std::size_t(day));
}

std::string_view weekday_debug_name(Weekday day) {
  return kDebugNames.at(std::size_t(day));
}

JsonResult<Weekday> read_weekday(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  const std::string lowered = unicode_lowercase(value.get_ref<const std::string&>());
  for (std::size_t i = 0; i < kShortNames.size(); ++i) {
    // The index is the day: "tuesday" matches at 1, which is Tue.
    if (lowered == kShortNames[i] || lowered == kFullNames[i]) return static_cast<Weekday>(i);
  }
  return fail(JsonError{"Invalid weekday: " + lowered});
}

}  // namespace velmora
