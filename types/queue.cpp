/*
 * Turns queues, their schedules and their post actions into JSON and back, and into text for log
 * lines. Reading passes one reader function per field to an ObjectReader, whose finish yields the
 * filled struct or an error. Nested values have readers of the same shape, so read_schedule and
 * read_post_action serve both a full queue and a set of options. Post action names sit in two
 * tables indexed by PostAction::Kind, which ties the order of the enum to the order of the tables.
 */
#include "types/queue.hpp"

#include <fmt/format.h>

namespace velmora {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Used in both directions: writing looks up the name by kind, and reading casts the found index
// back to a kind. "sleep" stands at 2, the value of Kind::Sleep. A new kind needs its entry at the
// same position here, in kPostActionDebugNames and in the list of read_post_action_name.
constexpr std::string_view kPostActionNames[] = {"none",      "shutdown", "sleep",
                                                 "hibernate", "notify",   "runcommand"};
constexpr std::string_view kPostActionDebugNames[] = {"None",      "Shutdown", "Sleep",
                                                      "Hibernate", "Notify",   "RunCommand"};

template <typename T, typename Write>
ordered_json or_null(const std::optional<T>& value, Write write) {
  return value ? ordered_json(write(*value)) : ordered_json(nullptr);
}

template <typename T>
T identity(T value) {
  return value;
}

// A text as log lines show it: in double quotes, with the quote, the
// backslash and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters, U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

template <typename T, typename Show>
std::string debug_optional(const std::optional<T>& value, Show show) {
  return value ? "Some(" + show(*value) + ")" : std::string("None");
}

std::string debug_number(std::uint64_t value) {
  return std::to_string(value);
}

std::string debug_time(const TimeOfDay& time) {
  return time_of_day_text(time);
}

JsonResult<std::size_t> read_post_action_name(const json& name) {
  return read_variant_name(name, {kPostActionNames[0], kPostActionNames[1], kPostActionNames[2],
                                  kPostActionNames[3], kPostActionNames[4], kPostActionNames[5]});
}

JsonResult<std::vector<Weekday>> read_days(const json& value) {
  return read_array(value, read_weekday);
}

}  // namespace

// ---- Writing ---------------------------------------------------------------

ordered_json serialize_schedule(const Schedule& schedule) {
  // ordered_json keeps keys in the order they are first assigned, so the order of these statements
  // is the order in the output.
  ordered_json object = ordered_json::object();
  object["enabled"] = schedule.enabled;
  object["start_time"] = or_null(schedule.start_time, time_of_day_text);
  object["stop_time"] = or_null(schedule.stop_time, time_of_day_text);
  // Made an array from the start, so that a schedule without days gives [] and not null.
  ordered_json days = ordered_json::array();
  for (const Weekday day : schedule.days) days.push_back(weekday_json_name(day));
  object["days"] = std::move(days);
  return object;
}

ordered_json serialize_post_action(const PostAction& action) {
  if (action.kind == PostAction::Kind::RunCommand) {
    ordered_json object = ordered_json::object();
    object["runcommand"] = action.command;
    return object;
  }
  return kPostActionNames[std::size_t(action.kind)];
}

ordered_json serialize_queue(const Queue& queue) {
  ordered_json object = ordered_json::object();
  object["id"] = uuid_text(queue.id);
  object["name"] = queue.name;
  object["color"] = queue.color;
  object["icon"] = or_null(queue.icon, identity<std::string>);
  object["max_concurrent"] = queue.max_concurrent;
  object["speed_limit"] = or_null(queue.speed_limit, identity<std::uint64_t>);
  object["segment_count"] = or_null(queue.segment_count, identity<std::uint32_t>);
  object["schedule"] = or_null(queue.schedule, serialize_schedule);
  object["post_action"] = serialize_post_action(queue.post_action);
  object["created_at"] = json_time_text(queue.created_at);
  return object;
}

// ---- Reading ---------------------------------------------------------------

JsonResult<TimeOfDay> read_time_of_day(const json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  auto time = parse_time_of_day(value.get_ref<const std::string&>());
  if (!time) return fail(JsonError{std::move(time).error()});
  return *time;
}

JsonResult<Schedule> read_schedule(const json& value) {
  // required and optional hand back plain values, so a failed field does not end the function; the
  // result of finish is what tells the caller whether the schedule is usable.
  ObjectReader reader(value, "Schedule");
  Schedule schedule;
  schedule.enabled = reader.required("enabled", read_bool);
  schedule.start_time = reader.optional("start_time", read_time_of_day);
  schedule.stop_time = reader.optional("stop_time", read_time_of_day);
  schedule.days = reader.required("days", read_days);
  return reader.finish(std::move(schedule));
}

// Accepts a bare name for the kinds without data, or an object with a single key. "sleep" and
// {"sleep": null} give the same action; {"runcommand": "ls"} carries its command as the content of
// the key.
JsonResult<PostAction> read_post_action(const json& value) {
  constexpr auto kRunCommand = std::size_t(PostAction::Kind::RunCommand);
  if (value.is_string()) {
    auto index = read_post_action_name(value);
    if (!index) return fail(std::move(index).error());
    // RunCommand needs a command, which a bare name cannot carry, so "runcommand" alone is an
    // error although the name is known.
    if (*index == kRunCommand) {
      return fail(JsonError{"invalid type: unit variant, expected newtype variant"});
    }
    return PostAction{static_cast<PostAction::Kind>(*index), {}};
  }
  if (!value.is_object()) return fail(invalid_type(value, "enum PostAction"));
  // With the size fixed at one, begin() below is sure to point at an entry; {} and objects with
  // two keys stop here.
  if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));

  const auto only = value.begin();
  const json& content = only.value();
  // The page writes the command action as "run_command"; files and exports
  // keep "runcommand". Both read as the same action.
  const std::string& key = only.key() == "run_command" ? std::string("runcommand") : only.key();
  // The lookup takes a JSON value, so the key is wrapped as a JSON string. The alias above applies
  // to the object form only: a bare "run_command" is looked up as it stands.
  auto index = read_post_action_name(json(key));
  if (!index) return fail(std::move(index).error());
  if (*index == kRunCommand) {
    auto command = read_string(content);
    if (!command) return fail(std::move(command).error());
    return PostAction::run_command(std::move(command).value());
  }
  // The other kinds carry no data, so {"sleep": 5} fails here rather than having its content
  // dropped.
  if (!content.is_null()) return fail(invalid_type(content, "unit variant"));
  return PostAction{static_cast<PostAction::Kind>(*index), {}};
}

JsonResult<Queue> deserialize_queue(const json& value) {
  ObjectReader reader(value, "Queue");
  Queue queue;
  queue.id = reader.required("id", read_uuid);
  queue.name = reader.required("name", read_string);
  queue.color = reader.required("color", read_string);
  queue.icon = reader.optional("icon", read_string);
  queue.max_concurrent = reader.required("max_concurrent", read_u32);
  queue.speed_limit = reader.optional("speed_limit", read_u64);
  queue.segment_count = reader.optional("segment_count", read_u32);
  queue.schedule = reader.optional("schedule", read_schedule);
  queue.post_action = reader.required("post_action", read_post_action);
  queue.created_at = reader.required("created_at", read_time);
  return reader.finish(std::move(queue));
}

JsonResult<Queue> deserialize_queue_text(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return fail(std::move(value).error());
  return deserialize_queue(*value);
}

// Absent values are read in two ways. `nullable` keeps an explicit null apart from a missing key
// for icon, speed_limit and schedule, while `optional` leaves the other fields empty in both
// cases.
JsonResult<QueueOptions> deserialize_queue_options(const json& value) {
  ObjectReader reader(value, "QueueOptions");
  QueueOptions options;
  options.name = reader.optional("name", read_string);
  options.color = reader.optional("color", read_string);
  options.icon = TriState<std::string>::from(reader.nullable("icon", read_string));
  options.max_concurrent = reader.optional("max_concurrent", read_u32);
  options.speed_limit = TriState<std::uint64_t>::from(reader.nullable("speed_limit", read_u64));
  options.segment_count = reader.optional("segment_count", read_u32);
  options.schedule = TriState<Schedule>::from(reader.nullable("schedule", read_schedule));
  options.post_action = reader.optional("post_action", read_post_action);
  return reader.finish(std::move(options));
}

// ---- Log lines ---------------------------------------------------------------

std::string debug_text(const PostAction& action) {
  if (action.kind == PostAction::Kind::RunCommand) {
    return "RunCommand(" + debug_quoted(action.command) + ")";
  }
  return std::string(kPostActionDebugNames[std::size_t(action.kind)]);
}

std::string debug_text(const Schedule& schedule) {
  std::string days;
  for (const Weekday day : schedule.days) {
    if (!days.empty()) days += ", ";
    days += weekday_debug_name(day);
  }
  return fmt::format("Schedule {{ enabled: {}, start_time: {}, stop_time: {}, days: [{}] }}",
                     schedule.enabled, debug_optional(schedule.start_time, debug_time),
                     debug_optional(schedule.stop_time, debug_time), days);
}

std::string debug_text(const QueueOptions& options) {
  // debug_text is overloaded, so its bare name cannot be passed to a template that deduces the
  // type; the lambdas pick the overload.
  const auto show_schedule = [](const Schedule& schedule) { return debug_text(schedule); };
  const auto show_action = [](const PostAction& action) { return debug_text(action); };
  // as_optional gives a plain optional with one empty state, so a null and a missing key both show
  // as None in the log, though the options themselves tell them apart. Doubled braces are fmt's
  // escape for a literal brace.
  return fmt::format(
      "QueueOptions {{ name: {}, color: {}, icon: {}, max_concurrent: {}, speed_limit: {}, "
      "segment_count: {}, schedule: {}, post_action: {} }}",
      debug_optional(options.name, debug_quoted), debug_optional(options.color, debug_quoted),
      debug_optional(options.icon.as_optional(), debug_quoted),
      debug_optional(options.max_concurrent, debug_number),
      debug_optional(options.speed_limit.as_optional(), debug_number),
      debug_optional(options.segment_count, debug_number),
      debug_optional(options.schedule.as_optional(), show_schedule),
      debug_optional(options.post_action, show_action));
}

}  // namespace velmora
