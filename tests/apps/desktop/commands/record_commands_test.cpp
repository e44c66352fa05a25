/*
 * Runs the commands that list, update, move and delete download records, and checks what they
 * leave in the database, on disk and among the events. All tests but one save rows by hand, with
 * no transfer behind them; the remaining one deletes a real download while the local server holds
 * its body back. A trigger on the downloads table, set before the commands under test, shows
 * whether they wrote the status or progress columns, which belong to a running transfer.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <variant>

#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

class RecordCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
  }

  // A stored, unstarted download of `path` named `name`.
  Download stored_download(const std::string& name, DownloadStatus status) {
    Download download = new_download(server_.url("/" + name), destination(), nil_uuid());
    download.filename = name;
    download.status = status;
    download.segments = {Segment{0, 0, 99, 40, false}};
    // Agrees with the 40 in the segment above; the update test expects this number back untouched.
    download.downloaded = 40;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns a Download.
    EXPECT_TRUE(core_->download_manager->pool()->save_download(download));
    return download;
  }

  void exec(const std::string& sql) {
    auto connection = core_->download_manager->pool()->acquire();
    // A failure here leaves only exec(); the calling test goes on with the failure recorded.
    ASSERT_TRUE(connection.ok());
    connection->db().exec(sql);
  }

  // Records every write that names the status or progress columns, so a
  // test sees whether a command wrote a whole record back.
  void watch_progress_writes() {
    exec("CREATE TABLE progress_writes (id TEXT)");
    // Only the listed columns fire the trigger, so an update of the destination or the queue alone
    // leaves no row.
    exec(
        "CREATE TRIGGER progress_written AFTER UPDATE OF status, downloaded ON downloads "
        "BEGIN INSERT INTO progress_writes VALUES (new.id); END");
  }
  // SQLite triggers run once per updated row, so the count is the number of row writes since
  // watch_progress_writes().
  int progress_writes() {
    auto connection = core_->download_manager->pool()->acquire();
    return connection->db().execAndGet("SELECT COUNT(*) FROM progress_writes").getInt();
  }

  std::string id_text(const Download& download) { return uuid_text(download.id); }
};

TEST_F(RecordCommands, GetDownloadsListsNewestFirst) {
  // An empty store answers an empty array, not null.
  EXPECT_EQ(ok("get_downloads"), json::array());
  const Download older = stored_download("old.bin", DownloadStatus::Paused);
  Download newer = stored_download("new.bin", DownloadStatus::Paused);
  // Both rows are made within moments of each other, so the second is pushed five seconds ahead to
  // make the order certain. It is written as SQL text in the store's own time format, so that it
  // compares properly with the other row.
  newer.created_at = older.created_at + std::chrono::seconds(5);
  exec("UPDATE downloads SET created_at = '" + store_time_text(newer.created_at) +
       "' WHERE id = '" + id_text(newer) + "'");
  const json listed = ok("get_downloads");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("filename"), "new.bin");
  // The second entry is old.bin; its segment shows that the list carries segments and not just the
  // main row.
  EXPECT_EQ(listed[1].at("segments").size(), 1u);
}

TEST_F(RecordCommands, UpdateWritesOnlyTheColumnsItIsGiven) {
  const Download download = stored_download("u.bin", DownloadStatus::Downloading);
  watch_progress_writes();
  // No category with this id is created first; the update stores the id as it is given.
  const std::string category = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  EXPECT_EQ(ok("update_download",
               {{"id", id_text(download)},
                {"updates", {{"category_id", category}, {"destination", "/elsewhere"}}}}),
            json(nullptr));
  Download after = stored(download.id);
  EXPECT_EQ(uuid_text(*after.category_id), category);
  EXPECT_EQ(after.destination, "/elsewhere");
  EXPECT_EQ(after.downloaded, 40u);

  // Text that is not a UUID is not refused: it clears the category that was set above.
  EXPECT_EQ(ok("update_download",
               {{"id", id_text(download)}, {"updates", {{"category_id", "not a uuid"}}}}),
            json(nullptr));
  EXPECT_EQ(stored(download.id).category_id, std::nullopt);
  // A limit of 0 and no limit are two different stored values, so 0 must not be treated as an
  // absent one.
  EXPECT_EQ(ok("update_download", {{"id", id_text(download)}, {"updates", {{"speed_limit", 0}}}}),
            json(nullptr));
  EXPECT_EQ(stored(download.id).speed_limit, 0u);
  EXPECT_EQ(
      ok("update_download", {{"id", id_text(download)}, {"updates", {{"speed_limit", nullptr}}}}),
      json(nullptr));
  EXPECT_EQ(stored(download.id).speed_limit, std::nullopt);
  // Empty updates succeed as well, as long as the download exists; the next test shows the refusal
  // for an unknown id.
  EXPECT_EQ(ok("update_download", {{"id", id_text(download)}, {"updates", json::object()}}),
            json(nullptr));
  // The row counts as Downloading. Writing the whole record back here could overwrite newer
  // progress stored by a running transfer.
  EXPECT_EQ(progress_writes(), 0);
}

TEST_F(RecordCommands, UpdateMovesToAKnownQueueAndRefusesAnUnknownOne) {
  const Download download = stored_download("q.bin", DownloadStatus::Paused);
  const json queue = ok("create_queue", {{"name", "Night"}, {"options", json::object()}});
  EXPECT_EQ(ok("update_download",
               {{"id", id_text(download)}, {"updates", {{"queue_id", queue.at("id")}}}}),
            json(nullptr));
  EXPECT_EQ(uuid_text(stored(download.id).queue_id), queue.at("id").get<std::string>());

  const std::string unknown = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  // The destination in the same request is valid, so finding it unchanged afterwards proves that
  // the queue is checked before anything is written.
  EXPECT_EQ(error("update_download",
                  {{"id", id_text(download)},
                   {"updates", {{"queue_id", unknown}, {"destination", "/not/written"}}}}),
            "Invalid operation: Queue not found: " + unknown);
  EXPECT_EQ(stored(download.id).destination, destination());
  EXPECT_EQ(error("update_download", {{"id", unknown}, {"updates", json::object()}}),
            "Download not found: " + unknown);
  // A negative limit fails while the arguments are read, so the error names the `updates` argument
  // and the type it expected.
  EXPECT_EQ(
      error("update_download", {{"id", id_text(download)}, {"updates", {{"speed_limit", -1}}}}),
      "invalid args `updates` for command `update_download`: invalid value: integer `-1`, "
      "expected u64");
}

TEST_F(RecordCommands, MoveNeverReplacesAFileAndSucceedsInPlace) {
  const Download download = stored_download("m.bin", DownloadStatus::Completed);
  const auto source = destination() / "m.bin";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command runs.
  std::ofstream(source) << "payload";
  watch_progress_writes();

  // In the folder it is already in: nothing moves, the record is saved.
  EXPECT_EQ(ok("move_download_file",
               {{"id", id_text(download)}, {"new_destination", destination().string()}}),
            json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(source));

  // A file of the same name already waits in this folder. The move has to fail with the system's
  // "File exists" error and leave both that file and the stored destination as they were.
  const auto occupied = root_ / "occupied";
  std::filesystem::create_directories(occupied);
  std::ofstream(occupied / "m.bin") << "someone else's";
  EXPECT_EQ(error("move_download_file",
                  {{"id", id_text(download)}, {"new_destination", occupied.string()}}),
            "Failed to move file: File exists (os error 17)");
  // The text is read back because the file's existence alone would not reveal an overwrite.
  std::ifstream kept(occupied / "m.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
  EXPECT_EQ(stored(download.id).destination, destination());

  // Neither of these two folders exists yet; the move has to create both.
  const auto target = root_ / "new" / "deeper";
  // Drops the events of the earlier steps, so the wait below is met only by this move.
  events_->clear();
  EXPECT_EQ(
      ok("move_download_file", {{"id", id_text(download)}, {"new_destination", target.string()}}),
      json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(target / "m.bin"));
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(stored(download.id).destination, target);
  // get_if gives null for other kinds of event, so those are passed over until the update with the
  // new destination arrives.
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* updated = std::get_if<events::DownloadUpdated>(&event);
    return updated != nullptr && updated->download.destination == target;
  }));
  // Covers all three moves, including the one in place that saves the record.
  EXPECT_EQ(progress_writes(), 0);
}

TEST_F(RecordCommands, MoveRefusesMissingSourcesAndUnsafeNames) {
  // No file is written for this row, so the source is missing although the status says Completed.
  const Download download = stored_download("gone.bin", DownloadStatus::Completed);
  EXPECT_EQ(error("move_download_file",
                  {{"id", id_text(download)}, {"new_destination", (root_ / "x").string()}}),
            "Source file not found: " + (destination() / "gone.bin").string());
  // The source is checked before the target folder is made, so a refused move leaves no empty
  // folder behind.
  EXPECT_FALSE(std::filesystem::exists(root_ / "x"));

  const Download unsafe = stored_download("ok.bin", DownloadStatus::Completed);
  // The stored name now climbs out of the destination folder. The command has to refuse it, and
  // the file outside that folder must still be there afterwards.
  exec("UPDATE downloads SET filename = '../escape.bin' WHERE id = '" + id_text(unsafe) + "'");
  std::ofstream(root_ / "escape.bin") << "not ours";
  const std::string refused = error(
      "move_download_file", {{"id", id_text(unsafe)}, {"new_destination", (root_ / "y").string()}});
  EXPECT_TRUE(refused.starts_with("Invalid operation: ")) << refused;
  EXPECT_TRUE(std::filesystem::exists(root_ / "escape.bin"));
}

TEST_F(RecordCommands, DeleteOfARunningDownloadWaitsForItsTaskAndLeavesNothing) {
  // The server sends 1,000 of the 200,000 bytes and then holds the rest until release_stalls(),
  // which keeps the transfer running for as long as the test needs.
  server_.serve("/big.bin",
                {.body = Body::generated(200'000),
                 .stall = Stall{.after_bytes = 1000, .duration = std::chrono::milliseconds(0)}});
  const json added = ok("add_download", {{"url", server_.url("/big.bin")},
                                         {"destination", destination().string()},
                                         {"queue_id", uuid_text(nil_uuid())}});
  const Uuid id = *parse_uuid(added.at("id").get<std::string>());
  // Both waits are needed: the first shows the download has started, the second that its request
  // is held in mid-body when the delete arrives.
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Downloading));
  ASSERT_TRUE(server_.wait_for_stalls(1));

  EXPECT_EQ(ok("delete_download", {{"id", uuid_text(id)}, {"delete_file", true}}), json(nullptr));
  // The event has to come while the body is still held back, so the delete cannot depend on the
  // transfer reaching its end.
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* removed = std::get_if<events::DownloadRemoved>(&event);
    return removed != nullptr && removed->id == id;
  }));
  server_.release_stalls();
  // The checks below mean something only once the task has ended, since a task still running could
  // write its row or its part files again.
  EXPECT_TRUE(core_->download_manager->download_thread(id).wait_for(std::chrono::seconds(30)));
  auto loaded = core_->download_manager->pool()->get_download(id);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value());
  for (const auto& scratch : {destination() / ".velmora-downloader-cache", data_dir() / "temp"}) {
    // With an error code, a folder that does not exist gives an empty range instead of throwing,
    // so a missing scratch folder counts as clean.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ignored)) {
      EXPECT_EQ(entry.path().filename().string().find(uuid_text(id)), std::string::npos)
          << entry.path();
    }
  }
}

TEST_F(RecordCommands, DeleteRemovesTheFinishedFileOnlyWhenCompleted) {
  // Both downloads are deleted with delete_file set and both have a file on disk; only the status
  // differs.
  const Download completed = stored_download("done.bin", DownloadStatus::Completed);
  const Download paused = stored_download("half.bin", DownloadStatus::Paused);
  std::ofstream(destination() / "done.bin") << "x";
  std::ofstream(destination() / "half.bin") << "x";
  const auto cache = destination() / ".velmora-downloader-cache";
  std::filesystem::create_directories(cache);
  // The part file carries the download's id and is the cache folder's only entry, so deleting the
  // paused download has to remove the folder too.
  std::ofstream(cache / (id_text(paused) + "_segment_0.part")) << "x";

  EXPECT_EQ(ok("delete_download", {{"id", id_text(completed)}, {"delete_file", true}}),
            json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(destination() / "done.bin"));
  EXPECT_TRUE(logs_.contains("Deleted file: " + (destination() / "done.bin").string()));
  EXPECT_EQ(ok("delete_download", {{"id", id_text(paused)}, {"delete_file", true}}), json(nullptr));
  // The file under the final name stays, because a download that never completed cannot claim it
  // as its own.
  EXPECT_TRUE(std::filesystem::exists(destination() / "half.bin"));
  EXPECT_FALSE(std::filesystem::exists(cache));

  const std::string unknown = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  // An unknown id is not an error, and the removed event is still sent for it.
  EXPECT_EQ(ok("delete_download", {{"id", unknown}, {"delete_file", false}}), json(nullptr));
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* removed = std::get_if<events::DownloadRemoved>(&event);
    return removed != nullptr && uuid_text(removed->id) == unknown;
  }));
  EXPECT_EQ(ok("get_downloads"), json::array());
}

TEST_F(RecordCommands, ClearAllDeletesRowsOnly) {
  stored_download("a.bin", DownloadStatus::Completed);
  stored_download("b.bin", DownloadStatus::Paused);
  std::ofstream(destination() / "a.bin") << "x";
  EXPECT_EQ(ok("clear_all_downloads"), json(nullptr));
  EXPECT_EQ(ok("get_downloads"), json::array());
  // The file stays even though its download was Completed, unlike delete_download with delete_file
  // set.
  EXPECT_TRUE(std::filesystem::exists(destination() / "a.bin"));
}

}  // namespace
}  // namespace velmora::testkit
