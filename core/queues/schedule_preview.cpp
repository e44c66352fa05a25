/*
 * Works out the countdown to a queue's next scheduled start and shapes it as JSON. The search
 * walks forward from the local weekday to the nearest listed one, then adds the rest of today, the
 * full days between and the start's time of day. A day counts as 86,400 seconds throughout.
 */
#include "core/queues/schedule_preview.hpp"

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Wraps past the end of the week: Sunday is 6, so one day later gives 7 % 7 = 0, Monday. `days`
// must not be negative.
Weekday weekday_after(Weekday day, int days) {
  return static_cast<Weekday>((static_cast<int>(day) + days) % 7);
}

bool lists(const Schedule& schedule, Weekday day) {
  return std::find(schedule.days.begin(), schedule.days.end(), day) != schedule.days.end();
}

}  // namespace

nlohmann::ordered_json queue_schedule_info_to_json(const QueueScheduleInfo& info) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["queueId"] = uuid_text(info.queue_id);
  object["secondsUntilStart"] = info.seconds_until_start
                                    ? nlohmann::ordered_json(*info.seconds_until_start)
                                    : nlohmann::ordered_json(nullptr);
  return object;
}

std::optional<std::uint64_t> seconds_until_next_start(const Queue& queue, const LocalMoment& now) {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  if (!queue.schedule || !queue.schedule->enabled || !queue.schedule->start_time) {
    return std::nullopt;
  }
  const Schedule& schedule = *queue.schedule;
  const nanoseconds start = schedule.start_time->since_midnight();
  const nanoseconds current = now.time_of_day.since_midnight();
  const bool still_today = start > current;

  // Seven days ahead is today's weekday again: a start that has passed
  // today comes back next week.
  for (int k = 0; k <= 7; ++k) {
    if (k == 0 && !still_today) continue;
    if (!lists(schedule, weekday_after(now.weekday, k))) continue;
    // The fraction is dropped, so less than a second before the start this gives 0.
    if (k == 0) return static_cast<std::uint64_t>(duration_cast<seconds>(start - current).count());
    const std::int64_t last_second = (kSecondsPerDay - 1) * 1'000'000'000LL;
    // Whole seconds to 23:59:59 with the fraction dropped toward zero, so
    // the last, partial second of the day counts as one.
    const std::int64_t to_last_second = (last_second - current.count()) / 1'000'000'000LL;
    const std::int64_t left_today = 1 + to_last_second;
    const std::int64_t start_seconds = duration_cast<seconds>(start).count();
    // Today is covered by left_today, hence k - 1 full days. At 22:00:00 with a 06:00 start
    // tomorrow, left_today is 1 + 7199 = 7200 and k - 1 is 0, giving 7200 + 21600 = 28800 seconds.
    return static_cast<std::uint64_t>((k - 1) * kSecondsPerDay + left_today + start_seconds);
  }
  // Reached just when the schedule lists no day, since k from 1 to 7 covers the whole week.
  return std::nullopt;
}

std::vector<QueueScheduleInfo> queue_schedules(const QueueManager& queues,
                                               const LocalTimeSource& now) {
  std::vector<QueueScheduleInfo> infos;
  for (const Queue& queue : queues.get_queues()) {
    const bool has_start =
        queue.schedule && queue.schedule->enabled && queue.schedule->start_time.has_value();
    infos.push_back({queue.id, has_start ? seconds_until_next_start(queue, now()) : std::nullopt});
  }
  return infos;
}

}  // namespace velmora
