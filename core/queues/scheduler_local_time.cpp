#include "core/queues/scheduler_local_time.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace velmora {

LocalMoment local_moment_at(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  const auto whole = floor<seconds>(since_epoch);
  const std::time_t seconds_since_epoch = static_cast<std::time_t>(whole.count());

  // localtime_r only reads TZ once per process unless told to look again;
  // tzset makes a changed TZ (or /etc/localtime) count from the next tick.
  tzset();
  std::tm local{};
  localtime_r(&seconds_since_epoch, &local);

  LocalMoment moment;
  moment.time_of_day.hour = static_cast<std::uint8_t>(local.tm_hour);
  moment.time_of_day.minute = static_cast<std::uint8_t>(local.tm_min);
  moment.time_of_day.second = static_cast<std::uint8_t>(std::min(local.tm_sec, 59));
  moment.time_of_day.nanosecond = static_cast<std::uint32_t>((since_epoch - whole).count());
  // tm_wday counts from Sunday; Weekday from Monday.
  moment.weekday = static_cast<Weekday>((local.tm_wday + 6) % 7);
  return moment;
}

LocalMoment system_local_now() {
  return local_moment_at(std::chrono::system_clock::now());
}

bool is_schedule_time_due(TimeOfDay scheduled, TimeOfDay now) {
  using namespace std::chrono;
  const nanoseconds difference = now.since_midnight() - scheduled.since_midnight();
  // duration_cast truncates toward zero, as the window is defined.
  const seconds whole = duration_cast<seconds>(difference);
  return whole.count() >= -30 && whole.count() <= 30;
}

}  // namespace velmora
