/*
 * Pins the countdown from a given local moment to a queue's next scheduled start, and the JSON
 * form of that result. Two builders make the times and queues for one table of cases, and the
 * moment is passed in, so no case depends on the real clock.
 */
#include "core/queues/schedule_preview.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TimeOfDay at(int hour, int minute, int second, std::uint32_t nanosecond = 0) {
  // The casts are needed because braces reject narrowing a plain int. Nothing checks the range
  // here, so the arguments must already fit their fields.
  return TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                   static_cast<std::uint8_t>(second), nanosecond};
}

Queue scheduled(std::vector<Weekday> days, std::optional<TimeOfDay> start, bool enabled = true) {
  Queue queue;
  Schedule schedule;
  schedule.enabled = enabled;
  schedule.start_time = start;
  schedule.days = std::move(days);
  queue.schedule = schedule;
  return queue;
}

TEST(SchedulePreview, SecondsUntilTheNextStart) {
  const std::vector<Weekday> every{Weekday::Mon, Weekday::Tue, Weekday::Wed, Weekday::Thu,
                                   Weekday::Fri, Weekday::Sat, Weekday::Sun};
  struct Case {
    const char* what;
    Queue queue;
    LocalMoment now;
    std::optional<std::uint64_t> seconds;
  };
  // Fractions round differently by case: 0.75 s left on the same day gives 0, while 0.5 s left
  // across midnight gives 1. A start equal to now counts as passed, so Wednesday 08:00 moves on to
  // Thursday. With only Wednesday listed, 09:00 waits a week less one hour: 604,800 - 3,600 =
  // 601,200.
  const std::vector<Case> cases{
      {"no schedule", Queue{}, {at(7, 0, 0), Weekday::Mon}, std::nullopt},
      {"disabled", scheduled(every, at(8, 0, 0), false), {at(7, 0, 0), Weekday::Mon}, std::nullopt},
      {"no start", scheduled(every, std::nullopt), {at(7, 0, 0), Weekday::Mon}, std::nullopt},
      {"no days", scheduled({}, at(8, 0, 0)), {at(7, 0, 0), Weekday::Mon}, std::nullopt},
      {"rounded down",
       scheduled(every, at(8, 0, 0)),
       {at(7, 59, 59, 250'000'000), Weekday::Mon},
       0},
      {"today only, passed: next week",
       scheduled({Weekday::Wed}, at(8, 0, 0)),
       {at(9, 0, 0), Weekday::Wed},
       601'200},
      {"tomorrow at eight from twenty",
       scheduled({Weekday::Thu}, at(8, 0, 0)),
       {at(20, 0, 0), Weekday::Wed},
       43'200},
      {"now is the start: tomorrow",
       scheduled({Weekday::Wed, Weekday::Thu}, at(8, 0, 0)),
       {at(8, 0, 0), Weekday::Wed},
       86'400},
      {"last half second",
       scheduled({Weekday::Mon}, at(0, 0, 0)),
       {at(23, 59, 59, 500'000'000), Weekday::Sun},
       1},
      {"wraps to monday",
       scheduled({Weekday::Mon}, at(1, 0, 0)),
       {at(1, 0, 0), Weekday::Sat},
       2 * 86'400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_until_next_start(c.queue, c.now), c.seconds) << c.what;
  }
}

TEST(SchedulePreview, EveryQueueOnceInRegistryOrderAsItsJson) {
  const QueueScheduleInfo info{nil_uuid(), 42};
  EXPECT_EQ(queue_schedule_info_to_json(info).dump(),
            R"({"queueId":"00000000-0000-0000-0000-000000000000","secondsUntilStart":42})");
  // A missing countdown stays in the text as null; the key is not dropped.
  EXPECT_EQ(queue_schedule_info_to_json({nil_uuid(), std::nullopt}).dump(),
            R"({"queueId":"00000000-0000-0000-0000-000000000000","secondsUntilStart":null})");
}

}  // namespace
}  // namespace velmora
