#pragma once

// How long until each queue's weekly schedule next starts it, for the
// page's countdown beside every queue. Reads the schedules only; the
// scheduler that acts on them is scheduler.hpp.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/queues/queue_manager.hpp"
#include "core/queues/scheduler_local_time.hpp"
#include "types/queue.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct QueueScheduleInfo {
  Uuid queue_id{};
  // Whole seconds; none when the queue has no next start.
  std::optional<std::uint64_t> seconds_until_start;

  bool operator==(const QueueScheduleInfo&) const = default;
};

// {"queueId": "<uuid>", "secondsUntilStart": n | null}
nlohmann::ordered_json queue_schedule_info_to_json(const QueueScheduleInfo& info);

// None without an enabled schedule that has a start time. Otherwise the
// nearest listed day from today on (today only while its start is still
// ahead, strictly) up to the same weekday next week, so a queue listed for
// today alone whose start has passed counts down to next week's.
std::optional<std::uint64_t> seconds_until_next_start(const Queue& queue, const LocalMoment& now);

// One entry per queue, in the registry's order; `now` is read once per
// queue that has a start to look for.
std::vector<QueueScheduleInfo> queue_schedules(const QueueManager& queues,
                                               const LocalTimeSource& now = system_local_now);

}  // namespace velmora
