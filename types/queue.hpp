#pragma once

// A queue: downloads that run under a common limit of simultaneous
// downloads, an optional speed limit and weekly schedule, and an action for
// when the queue has finished. Plain values; the queue registry owns them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_reader.hpp"
#include "types/time_of_day.hpp"
#include "types/time_text.hpp"
#include "types/tri_state.hpp"
#include "types/uuid.hpp"
#include "types/weekday.hpp"

namespace velmora {

// The weekly window in which the scheduler starts and stops a queue.
struct Schedule {
  bool enabled = false;
  std::optional<TimeOfDay> start_time;  // local time
  std::optional<TimeOfDay> stop_time;   // local time
  // In the order given, repetitions kept.
  std::vector<Weekday> days;

  bool operator==(const Schedule&) const = default;
};

// What happens once a queue has finished.
struct PostAction {
  enum class Kind : std::uint8_t { None, Shutdown, Sleep, Hibernate, Notify, RunCommand };

  Kind kind = Kind::None;
  // The command line; used by RunCommand only.
  std::string command;

  static PostAction run_command(std::string command) {
    return PostAction{Kind::RunCommand, std::move(command)};
  }

  bool operator==(const PostAction&) const = default;
};

struct Queue {
  // The nil UUID is the built-in default queue.
  Uuid id{};
  std::string name;
  // e.g. "#3b82f6"
  std::string color;
  std::optional<std::string> icon;
  std::uint32_t max_concurrent = 0;
  // Bytes per second, for the queue's downloads without a limit of their own.
  std::optional<std::uint64_t> speed_limit;
  // Kept and handed back unchanged.
  std::optional<std::uint32_t> segment_count;
  std::optional<Schedule> schedule;
  PostAction post_action;
  UtcTime created_at{};

  bool operator==(const Queue&) const = default;
};

// The fields a caller gives to create or change a queue; every one may be
// left out. For `icon`, `speed_limit` and `schedule` an explicit null is
// kept apart from a missing key (see TriState).
struct QueueOptions {
  std::optional<std::string> name;
  std::optional<std::string> color;
  TriState<std::string> icon;
  std::optional<std::uint32_t> max_concurrent;
  TriState<std::uint64_t> speed_limit;
  std::optional<std::uint32_t> segment_count;
  TriState<Schedule> schedule;
  std::optional<PostAction> post_action;

  bool operator==(const QueueOptions&) const = default;
};

// ---- JSON ------------------------------------------------------------------

// All ten keys in declaration order, absent values as null.
nlohmann::ordered_json serialize_queue(const Queue& queue);
nlohmann::ordered_json serialize_schedule(const Schedule& schedule);
// "none", "shutdown", ... or {"runcommand": "<command>"}.
nlohmann::ordered_json serialize_post_action(const PostAction& action);

// From a JSON value (an element of an import document).
JsonResult<Queue> deserialize_queue(const nlohmann::json& value);
// From JSON text (a queue file): exactly one value, no key repeated.
JsonResult<Queue> deserialize_queue_text(std::string_view text);
JsonResult<QueueOptions> deserialize_queue_options(const nlohmann::json& value);

JsonResult<Schedule> read_schedule(const nlohmann::json& value);
JsonResult<PostAction> read_post_action(const nlohmann::json& value);
JsonResult<TimeOfDay> read_time_of_day(const nlohmann::json& value);

// ---- Log lines ---------------------------------------------------------------

// QueueOptions { name: Some("Night"), color: None, ... }
std::string debug_text(const QueueOptions& options);
// Schedule { enabled: true, start_time: Some(09:05:00), stop_time: None, days: [Mon, Sun] }
std::string debug_text(const Schedule& schedule);
// None, Shutdown, Sleep, Hibernate, Notify or RunCommand("<command>")
std::string debug_text(const PostAction& action);

}  // namespace velmora
