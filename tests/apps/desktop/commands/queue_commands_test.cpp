/*
 * Runs the queue commands by name and compares three things: the JSON they answer, the rows in the
 * download store and the queue files under the data directory. SetUp starts a core that already
 * holds the default queue, whose id is the nil UUID, so the queue counts below include it. Where a
 * test needs a download, it saves the row straight into the store, so no transfer runs behind it.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "core/store/queue_files.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

class QueueCommands : public CommandFixture {
 protected:
  // gtest calls only this override, so the base SetUp has to be called by hand; without it the
  // core would start on a fixture that was never set up.
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
  }
};

TEST_F(QueueCommands, CreateTakesTheNameArgumentAndTheDefaults) {
  // The two names differ on purpose: "Work" has to win, and the name inside options is dropped.
  const json queue = ok("create_queue", {{"name", "Work"}, {"options", {{"name", "Other"}}}});
  EXPECT_EQ(queue.at("name"), "Work");
  EXPECT_EQ(queue.at("color"), "#49ab84");
  EXPECT_EQ(queue.at("max_concurrent"), 2);
  EXPECT_EQ(queue.at("post_action"), "none");
  // at() throws on a missing key, so this also proves that unset options are answered as null and
  // not left out.
  for (const char* key : {"icon", "speed_limit", "segment_count", "schedule"}) {
    EXPECT_TRUE(queue.at(key).is_null()) << key;
  }
  EXPECT_EQ(ok("get_queues").size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(
      queue_file_path(data_dir(), *parse_uuid(queue.at("id").get<std::string>()))));
}

TEST_F(QueueCommands, RunCommandActionsReadUnderEitherKeyAndAreStoredAsRuncommand) {
  const json queue = ok(
      "create_queue", {{"name", "Cmd"}, {"options", {{"post_action", {{"run_command", "echo"}}}}}});
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(queue.at("post_action"), (json{{"runcommand", "echo"}}));
  const json changed = ok("update_queue", {{"id", queue.at("id")},
                                           {"options", {{"post_action", {{"runcommand", "ls"}}}}}});
  EXPECT_EQ(changed.at("post_action"), (json{{"runcommand", "ls"}}));
}

TEST_F(QueueCommands, UpdateClearsWhatIsNullKeepsWhatIsAbsent) {
  const json created =
      ok("create_queue",
         {{"name", "Night"},
          {"options",
           {{"icon", "moon"},
            {"speed_limit", 5000},
            {"schedule", {{"enabled", true}, {"start_time", "08:00:00"}, {"days", {"mon"}}}}}}});
  // Only the color is sent, so the icon, the speed limit and the schedule set above must survive.
  const json kept =
      ok("update_queue", {{"id", created.at("id")}, {"options", {{"color", "#000"}}}});
  EXPECT_EQ(kept.at("icon"), "moon");
  EXPECT_EQ(kept.at("speed_limit"), 5000);
  EXPECT_FALSE(kept.at("schedule").is_null());
  // An explicit null clears an option, where an absent key leaves it alone.
  const json cleared =
      ok("update_queue",
         {{"id", created.at("id")},
          {"options", {{"icon", nullptr}, {"speed_limit", nullptr}, {"schedule", nullptr}}}});
  EXPECT_TRUE(cleared.at("icon").is_null());
  EXPECT_TRUE(cleared.at("speed_limit").is_null());
  EXPECT_TRUE(cleared.at("schedule").is_null());
  // With the schedule cleared, no queue has a start to count down to.
  const json schedules = ok("get_queue_schedules");
  for (const json& info : schedules) EXPECT_TRUE(info.at("secondsUntilStart").is_null());

  // An id no queue has is refused by update and start, but stop accepts it as nothing to do.
  const std::string unknown = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  EXPECT_EQ(error("update_queue", {{"id", unknown}, {"options", json::object()}}),
            "Download not found: " + unknown);
  EXPECT_EQ(error("start_queue", {{"id", unknown}}), "Download not found: " + unknown);
  EXPECT_EQ(ok("stop_queue", {{"id", unknown}}), json(nullptr));
}

TEST_F(QueueCommands, DeleteMovesDownloadsByTheirQueueColumnAlone) {
  const json queue = ok("create_queue", {{"name", "Gone"}, {"options", json::object()}});
  const Uuid queue_id = *parse_uuid(queue.at("id").get<std::string>());
  Download download = new_download("http://127.0.0.1:1/a.bin", destination(), queue_id);
  // The status is set by hand so that the delete can be seen to leave it alone.
  download.status = DownloadStatus::Downloading;
  ASSERT_TRUE(core_->download_manager->pool()->save_download(download));
  {
    auto connection = core_->download_manager->pool()->acquire();
    connection->db().exec("CREATE TABLE progress_writes (id TEXT)");
    // SQLite fires UPDATE OF when a statement names the column, even if the value stays the same,
    // so a whole record written back is caught too.
    connection->db().exec(
        "CREATE TRIGGER progress_written AFTER UPDATE OF status, downloaded ON downloads "
        "BEGIN INSERT INTO progress_writes VALUES (new.id); END");
  }
  EXPECT_EQ(error("delete_queue", {{"id", "00000000-0000-0000-0000-000000000000"}}),
            "Invalid operation: Cannot delete default queue");
  EXPECT_EQ(ok("delete_queue", {{"id", queue.at("id")}}), json(nullptr));
  // The download falls back to the default queue, while its status and progress columns are not
  // even named in the write.
  EXPECT_EQ(stored(download.id).queue_id, nil_uuid());
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Downloading);
  auto connection = core_->download_manager->pool()->acquire();
  EXPECT_EQ(connection->db().execAndGet("SELECT COUNT(*) FROM progress_writes").getInt(), 0);
  EXPECT_FALSE(std::filesystem::exists(queue_file_path(data_dir(), queue_id)));
  EXPECT_EQ(ok("get_queues").size(), 1u);
  // An id no queue has still moves the downloads that name it.
  EXPECT_EQ(ok("delete_queue", {{"id", "936da01f-9abd-4d9d-80c7-02af85c822a8"}}), json(nullptr));
}

TEST_F(QueueCommands, SchedulesListEveryQueueTheDefaultWithNull) {
  const json schedules = ok("get_queue_schedules");
  // An assertion that stops the test, since the next line indexes the array.
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules[0], (json{{"queueId", "00000000-0000-0000-0000-000000000000"},
                                {"secondsUntilStart", nullptr}}));
  // With all seven days listed, the next start is at most a day away at whatever hour the test
  // runs: at 09:00 it is 23 hours off, or 82,800 seconds.
  ok("create_queue", {{"name", "Daily"},
                      {"options",
                       {{"schedule",
                         {{"enabled", true},
                          {"start_time", "08:00:00"},
                          {"days", {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}}}}}}});
  const json both = ok("get_queue_schedules");
  ASSERT_EQ(both.size(), 2u);
  // Without this flag the loop would pass even if both entries were null.
  bool found = false;
  for (const json& info : both) {
    if (info.at("secondsUntilStart").is_null()) continue;
    found = true;
    EXPECT_LE(info.at("secondsUntilStart").get<std::uint64_t>(), 86'400u);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velmora::testkit
