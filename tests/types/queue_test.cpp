/*
 * Checks the text and JSON forms of queues and of the parts they are made of: times of day,
 * schedules, actions that follow a queue, and the options for changing one. Most tests run a table
 * of inputs through a reader and compare either the text written back or the error. The queue
 * tests start from kMinimalQueue and add, replace or erase keys in it. debug_text is pinned as
 * well, since its form differs from the JSON.
 */
#include "types/queue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using nlohmann::json;

// Hours and minutes need two digits each, and seconds may be left out but are written back as :00.
// A row passes only if the written form matches exactly, so it also fixes how many digits a
// fraction gets.
TEST(TimeOfDayText, ReadsTheAcceptedFormsAndWritesSecondsAlways) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  };
  // A fraction of .25 is written as .250, and one of .000 disappears. The tenth digit of
  // .1234567891 is cut off, leaving nanoseconds. A point or colon with nothing after it is
  // refused, and so are spaces at either end.
  const Case cases[] = {
      {"09:05", "09:05:00"},
      {"09:05:30", "09:05:30"},
      {"09:05:30.250", "09:05:30.250"},
      {"09:05:30.25", "09:05:30.250"},
      {"00:00:00.000001", "00:00:00.000001"},
      {"23:59:59.123456789", "23:59:59.123456789"},
      {"23:59:59.1234567891", "23:59:59.123456789"},
      {"12:00:00.000", "12:00:00"},
      {"24:00", nullptr},
      {"09:60", nullptr},
      {"09:05:60", nullptr},
      {"9:05", nullptr},
      {"09", nullptr},
      {"0905", nullptr},
      {"09:05:", nullptr},
      {"09:05:30.", nullptr},
      {" 09:05", nullptr},
      {"09:05 ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto time = parse_time_of_day(c.text);
    if (c.written == nullptr) {
      EXPECT_FALSE(time.ok());
    } else {
      ASSERT_TRUE(time.ok()) << time.error();
      EXPECT_EQ(time_of_day_text(time.value()), c.written);
    }
  }
  // The error here is the text itself, with no message member as in the JSON readers. A bad range
  // and left over input are told apart.
  EXPECT_EQ(parse_time_of_day("25:00").error(), "input is out of range");
  EXPECT_EQ(parse_time_of_day("09:05x").error(), "trailing input");
}

TEST(ScheduleJson, ReadsWeekdaysByAnyCaseAndWritesShortNames) {
  // The days keep their order and the repeated "tue": the list is neither sorted nor reduced to a
  // set. Full and short names in any case become the short lower case form.
  const auto schedule = read_schedule(json::parse(
      R"({"enabled": true, "start_time": "09:05", "days": ["MONDAY", "tue", "Sun", "tue"]})"));
  ASSERT_TRUE(schedule.ok()) << schedule.error().message;
  EXPECT_EQ(schedule.value().stop_time, std::nullopt);
  EXPECT_EQ(json_text(serialize_schedule(schedule.value())),
            R"({"enabled":true,"start_time":"09:05:00","stop_time":null,)"
            R"("days":["mon","tue","sun","tue"]})");
  // The debug form writes Some and None around optionals and capitalises the days, so it cannot be
  // read back as JSON.
  EXPECT_EQ(debug_text(schedule.value()),
            "Schedule { enabled: true, start_time: Some(09:05:00), stop_time: None, "
            "days: [Mon, Tue, Sun, Tue] }");

  struct Case {
    const char* text;
    const char* error;  // nullptr: read
  };
  // The name in the message is already lower case: "Mo" is reported as mo. The Ü row shows that
  // lowering reaches beyond A to Z. A list stops at its bad name even when a good one comes before
  // it.
  const Case cases[] = {
      {R"({"enabled": false, "days": []})", nullptr},
      {R"({"enabled": false, "days": ["WedNesday", "fri", "SATURDAY"]})", nullptr},
      {R"({"enabled": false, "days": ["Mo"]})", "Invalid weekday: mo"},
      {R"({"enabled": false, "days": ["mon", "S\u00dcN"]})", "Invalid weekday: s\u00fcn"},
      {R"({"start_time": "09:05"})", "missing field `enabled`"},
      {R"({"enabled": true})", "missing field `days`"},
      {R"({"enabled": true, "days": "mon"})", "*"},
      {R"({"enabled": true, "days": [1]})", "*"},
      {R"({"enabled": true, "days": [], "stop_time": "25:00"})", "input is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_schedule(json::parse(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << read.error().message;
    } else {
      ASSERT_FALSE(read.ok());
      if (std::string(c.error) != "*") {
        EXPECT_EQ(read.error().message, c.error);
      }
    }
  }
}

TEST(PostActionJson, ReadsNamesAndSingleKeyObjects) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  };
  // An action is a bare name or an object with exactly one key. {"shutdown": null} means the same
  // as the name and is written as the name. runcommand needs its string, so the bare name and a
  // null are refused, and names count only in lower case.
  const Case cases[] = {
      {R"("none")", R"("none")"},
      {R"("shutdown")", R"("shutdown")"},
      {R"({"shutdown": null})", R"("shutdown")"},
      {R"("notify")", R"("notify")"},
      {R"({"runcommand": "echo \"done\""})", R"({"runcommand":"echo \"done\""})"},
      {R"("Shutdown")", nullptr},
      {R"("runcommand")", nullptr},
      {R"({"runcommand": null})", nullptr},
      {R"({"runcommand": 5})", nullptr},
      {R"({"shutdown": 1})", nullptr},
      {R"({"shutdown": null, "sleep": null})", nullptr},
      {R"({})", nullptr},
      {R"({"reboot": null})", nullptr},
      {R"(null)", nullptr},
      {R"(3)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto action = read_post_action(json::parse(c.text));
    if (c.written == nullptr) {
      EXPECT_FALSE(action.ok());
    } else {
      ASSERT_TRUE(action.ok()) << action.error().message;
      EXPECT_EQ(json_text(serialize_post_action(action.value())), c.written);
    }
  }
  EXPECT_EQ(read_post_action(json("Shutdown")).error().message,
            "unknown variant `Shutdown`, expected one of `none`, `shutdown`, `sleep`, "
            "`hibernate`, `notify`, `runcommand`");
  // Quotes and the newline are escaped in the debug text, so a command stays on one line.
  EXPECT_EQ(debug_text(PostAction::run_command("say \"hi\"\n")), R"(RunCommand("say \"hi\"\n"))");
  EXPECT_EQ(debug_text(PostAction{PostAction::Kind::Hibernate, {}}), "Hibernate");
}

// Holds every required key and none of the optional ones, so erasing any key but favourite makes
// it unreadable. favourite is an unknown key that must be ignored.
constexpr const char* kMinimalQueue =
    R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Night", "color": "#112233",
        "max_concurrent": 2, "post_action": "none", "created_at": "2024-05-01T10:20:30+02:00",
        "favourite": [1, 2]})";

TEST(QueueJson, ReadsOptionalKeysAsAbsentAndWritesThemAsNull) {
  const auto queue = deserialize_queue_text(kMinimalQueue);
  ASSERT_TRUE(queue.ok()) << queue.error().message;
  // The four absent keys appear as null, favourite is gone, and 10:20:30+02:00 is written in UTC
  // as 08:20:30Z.
  EXPECT_EQ(json_text(serialize_queue(queue.value())),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Night","color":"#112233",)"
            R"("icon":null,"max_concurrent":2,"speed_limit":null,"segment_count":null,)"
            R"("schedule":null,"post_action":"none","created_at":"2024-05-01T08:20:30Z"})");
}

// Every field is set, the optional ones included, so a field that is forgotten by the writer or
// the reader makes the comparison fail.
TEST(QueueJson, RoundTripsEveryField) {
  Queue queue;
  queue.id = nil_uuid();
  queue.name = "Main";
  queue.color = "#3b82f6";
  queue.icon = "moon";
  // The largest u32 and, on the next line, the largest u64: a reader that used a signed or smaller
  // type would refuse or change them.
  queue.max_concurrent = 4294967295u;
  queue.speed_limit = 18446744073709551615ull;
  queue.segment_count = 8;
  queue.schedule = Schedule{
      true, TimeOfDay{22, 0, 0, 0}, TimeOfDay{6, 30, 0, 500'000'000}, {Weekday::Sat, Weekday::Sun}};
  queue.post_action = PostAction::run_command("notify-send done");
  queue.created_at = *parse_rfc3339("2024-05-01T10:20:30.123Z");

  const auto read = deserialize_queue_text(json_text(serialize_queue(queue), 2));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value(), queue);
}

TEST(QueueJson, RefusesWhatItCannotReadWhole) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // "*": any message
  };
  // The value is itself JSON text, so a string needs its own quotes, as in "\"queue-1\"". An
  // existing key is replaced and a new one added, which lets the rows set speed_limit and schedule
  // too.
  auto with = [](const char* key, const char* value) {
    json object = json::parse(kMinimalQueue);
    object[key] = json::parse(value);
    return object.dump();
  };
  // dump writes the keys that are left in sorted order, so an error that follows the declaration
  // order cannot come from the order of the text.
  auto without = [](std::initializer_list<const char*> keys) {
    json object = json::parse(kMinimalQueue);
    for (const char* key : keys) object.erase(key);
    return object.dump();
  };
  // Of the three keys erased together, color is declared first and is the one named. The row with
  // a repeated name is written out by hand because a json object cannot hold a key twice.
  const Case cases[] = {
      {"no post_action", without({"post_action"}), "missing field `post_action`"},
      {"first missing in order", without({"created_at", "max_concurrent", "color"}),
       "missing field `color`"},
      {"null post_action", with("post_action", "null"), "*"},
      {"negative max", with("max_concurrent", "-1"), "*"},
      {"fraction max", with("max_concurrent", "1.5"), "*"},
      {"max beyond u32", with("max_concurrent", "4294967296"), "*"},
      {"segment_count beyond u32", with("segment_count", "4294967296"), "*"},
      {"negative speed", with("speed_limit", "-5"), "*"},
      {"bad id", with("id", "\"queue-1\""), "*"},
      {"bad schedule day", with("schedule", R"({"enabled": true, "days": ["Mo"]})"),
       "Invalid weekday: mo"},
      {"repeated key",
       R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "a", "name": "b",)"
       R"( "color": "#112233", "max_concurrent": 2, "post_action": "none",)"
       R"( "created_at": "2024-05-01T10:20:30Z"})",
       "duplicate field `name`"},
      {"trailing text", std::string(kMinimalQueue) + " {}", "*"},
      {"not an object", "[]", "invalid type: sequence, expected struct Queue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = deserialize_queue_text(c.text);
    ASSERT_FALSE(read.ok());
    if (std::string(c.error) != "*") {
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

// The options distinguish a key that was not sent from one sent as null, for icon, speed_limit and
// schedule. name and post_action are plain optionals, where null and absent are one.
TEST(QueueOptionsJson, KeepsNullApartFromAbsentWithoutChangingTheAnswer) {
  const auto empty = deserialize_queue_options(json::object());
  // An empty object is valid and equals default options, so a call that changes nothing can be
  // read.
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), QueueOptions{});
  EXPECT_TRUE(empty.value().schedule.is_absent());

  const auto nulls = deserialize_queue_options(json::parse(
      R"({"icon": null, "speed_limit": null, "schedule": null, "post_action": null,
          "name": null, "max_concurrent": 3, "other": true})"));
  ASSERT_TRUE(nulls.ok()) << nulls.error().message;
  const QueueOptions& options = nulls.value();
  EXPECT_TRUE(options.icon.is_null());
  EXPECT_TRUE(options.speed_limit.is_null());
  EXPECT_TRUE(options.schedule.is_null());
  // as_optional drops the difference again: a null schedule gives nullopt.
  EXPECT_EQ(options.schedule.as_optional(), std::nullopt);
  EXPECT_EQ(options.post_action, std::nullopt);
  EXPECT_EQ(options.name, std::nullopt);
  EXPECT_EQ(options.max_concurrent, 3u);

  // Optional keys are not lenient ones: a negative limit or a capitalised action fails the whole
  // read, as does a value that is not an object.
  EXPECT_FALSE(deserialize_queue_options(json::parse(R"({"speed_limit": -1})")).ok());
  EXPECT_FALSE(deserialize_queue_options(json::parse(R"({"post_action": "Sleep"})")).ok());
  EXPECT_FALSE(deserialize_queue_options(json::parse("5")).ok());
}

TEST(QueueOptionsDebugText, ShowsEveryFieldInOrder) {
  const auto options = deserialize_queue_options(json::parse(
      R"({"name": "Night \"late\"", "icon": null, "speed_limit": 1024,
          "schedule": {"enabled": false, "stop_time": "06:00:00.5", "days": []},
          "post_action": {"runcommand": "poweroff"}})"));
  ASSERT_TRUE(options.ok()) << options.error().message;
  // The null icon and the absent color both show as None, so this text does not tell the two
  // apart. The stop time .5 is shown as .500, and the quotes inside the name are escaped.
  EXPECT_EQ(debug_text(options.value()),
            R"(QueueOptions { name: Some("Night \"late\""), color: None, icon: None, )"
            R"(max_concurrent: None, speed_limit: Some(1024), segment_count: None, )"
            R"(schedule: Some(Schedule { enabled: false, start_time: None, )"
            R"(stop_time: Some(06:00:00.500), days: [] }), )"
            R"(post_action: Some(RunCommand("poweroff")) })");
}

}  // namespace
}  // namespace velmora
