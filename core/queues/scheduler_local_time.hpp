#pragma once

// The wall-clock side of the weekly schedules: the local time of day and
// weekday they are judged against, and when a scheduled time counts as due.

#include <chrono>
#include <functional>

#include "types/time_of_day.hpp"
#include "types/weekday.hpp"

namespace velmora {

struct LocalMoment {
  TimeOfDay time_of_day;  // with the fraction of the second
  Weekday weekday = Weekday::Mon;

  bool operator==(const LocalMoment&) const = default;
};

// Where the scheduler reads "now"; tests hand in their own.
using LocalTimeSource = std::function<LocalMoment()>;

// The local time at `instant` in the system's zone (localtime_r, so TZ is
// honoured). A leap second reads as second 59.
LocalMoment local_moment_at(std::chrono::system_clock::time_point instant);
LocalMoment system_local_now();

// True when `now` lies less than 31 s before or after `scheduled`: their
// difference, truncated toward zero to whole seconds, is at most 30. Both
// are times of the same day; the difference does not wrap at midnight.
bool is_schedule_time_due(TimeOfDay scheduled, TimeOfDay now);

}  // namespace velmora
