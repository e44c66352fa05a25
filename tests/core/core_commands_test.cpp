// Engine operations the page's commands are built on: scratch sweeps,
// single-column writes, queue deletion and replacement, probed values.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/core_export.hpp"
#include "core/manager/scratch_sweep.hpp"
#include "core/store/download_columns.hpp"
#include "core/store/queue_files.hpp"
#include "tests/core/core_test_fixture.hpp"

namespace velmora::testkit {
namespace {

// Every test starts a core on the fixture's temporary folders, calls an engine operation and
// compares its answer with what the store, the queue manager or the disk holds afterwards.
// Downloads are seeded straight into the store rather than through add_download, so a record keeps
// exactly the name, queue and Paused status it was given and nothing is fetched. start_core() must
// run before seeding, because the seeding goes through core_->download_manager. Tests that count
// events clear events_ after seeding, so that only the operation's own events are counted.
class CoreCommandOperations : public CoreFixture {
 protected:
  // The returned copy carries the id the tests later read the row back with. A failed save is
  // reported by EXPECT_TRUE, since gtest's ASSERT macros cannot be used in a function that returns
  // a value; the test then goes on.
  Download stored_download(const std::string& name, Uuid queue_id = nil_uuid()) {
    Download download = new_download("http://127.0.0.1:1/" + name, destination(), queue_id);
    download.filename = name;
    download.status = DownloadStatus::Paused;
    EXPECT_TRUE(core_->download_manager->pool()->save_download(download));
    return download;
  }
};

// One download has files in three scratch places: the cache beside its destination, the app's
// scratch and a custom folder. The sweep must clear all three, although the settings passed in
// select only the custom one.
TEST_F(CoreCommandOperations, SweepRemovesEveryPartAndValidatorOfTheDownloadOnly) {
  start_core();
  const Download mine = stored_download("mine.bin");
  const Download other = stored_download("other.bin");
  TempStorageSettings custom{"custom", (root_ / "custom").string()};
  const auto cache = destination() / ".velmora-downloader-cache";
  for (const auto& dir : {cache, app_scratch(), root_ / "custom"}) {
    std::filesystem::create_directories(dir);
    // Parts of a plan the record no longer names.
    std::ofstream(dir / (uuid_text(mine.id) + "_segment_7.part")) << "x";
    std::ofstream(dir / (uuid_text(mine.id) + ".validator")) << "x";
  }
  // Another download's part shares the cache folder, so the sweep has to match on the id and must
  // leave this folder standing.
  std::ofstream(cache / (uuid_text(other.id) + "_segment_0.part")) << "x";

  sweep_scratch_files(custom, mine, data_dir());
  // A folder the sweep leaves empty is removed as well, not just its files.
  EXPECT_FALSE(std::filesystem::exists(app_scratch()));
  EXPECT_FALSE(std::filesystem::exists(root_ / "custom"));
  // Fatal on failure, because directory_iterator throws on a missing folder.
  ASSERT_TRUE(std::filesystem::exists(cache));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{uuid_text(other.id) + "_segment_0.part"});
}

TEST_F(CoreCommandOperations, ColumnWritesTouchOneColumnAndTellWhetherTheRowExists) {
  start_core();
  Persistence& store = *core_->download_manager->pool();
  const Uuid queue = new_uuid_v4();
  const Download a = stored_download("a.bin", queue);
  const Download b = stored_download("b.bin", queue);
  // Already in the default queue, so it must not add to the count of moved rows below: 2, not 3.
  stored_download("c.bin");
  EXPECT_EQ(move_queue_downloads(store, queue, nil_uuid()).value(), 2u);
  EXPECT_EQ(stored(a.id).queue_id, nil_uuid());
  EXPECT_EQ(stored(b.id).queue_id, nil_uuid());
  EXPECT_TRUE(update_download_destination(store, a.id, "/x").value());
  EXPECT_EQ(stored(a.id).destination, "/x");
  // An id without a row is not an error: the call succeeds and its value is false.
  EXPECT_FALSE(update_download_category(store, new_uuid_v4(), std::nullopt).value());
}

TEST_F(CoreCommandOperations, DeleteQueueRefusesTheDefaultAndMovesItsDownloads) {
  start_core();
  auto queue = core_->queue_manager->create_queue("Temp", {});
  ASSERT_TRUE(queue.ok());
  const Download download = stored_download("q.bin", queue->id);
  // The nil id is the default queue, where downloads of deleted queues go.
  const auto refused = core_->delete_queue(nil_uuid());
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()), "Invalid operation: Cannot delete default queue");
  ASSERT_TRUE(core_->delete_queue(queue->id));
  EXPECT_EQ(stored(download.id).queue_id, nil_uuid());
  EXPECT_FALSE(core_->queue_manager->get_queue(queue->id).has_value());
}

TEST_F(CoreCommandOperations, PutQueueReplacesTheDefaultQueuesRecord) {
  start_core();
  // Starting from a copy keeps the nil id, so put_queue finds the existing record; the size of 1
  // below shows it was replaced, not joined by a second one.
  Queue replacement = *core_->queue_manager->get_queue(nil_uuid());
  replacement.name = "Standard";
  replacement.max_concurrent = 9;
  ASSERT_TRUE(core_->queue_manager->put_queue(replacement));
  EXPECT_EQ(core_->queue_manager->get_queue(nil_uuid())->max_concurrent, 9u);
  EXPECT_EQ(core_->queue_manager->get_queues().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(queue_file_path(data_dir(), nil_uuid())));
}

TEST_F(CoreCommandOperations, ProbedValuesAreSavedOnlyWhenSomethingChanges) {
  start_core();
  const Download first = stored_download("taken.bin");
  const Download second = stored_download("mine.bin");
  events_->clear();
  // The probed name is the record's own, which must not count as taken: no "(1)" is added and no
  // update is announced.
  auto same = core_->apply_probed_info(
      second, ProbedInfo{std::nullopt, std::nullopt, "mine.bin", std::nullopt});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->filename, "mine.bin");
  // The name belongs to the first record in the same folder. The test writes no such file, so the
  // clash comes from the store alone, and "taken.bin" becomes "taken (1).bin".
  auto renamed = core_->apply_probed_info(
      second, ProbedInfo{"http://f/", 5u, std::string("taken.bin"), std::nullopt});
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->filename, "taken (1).bin");
  EXPECT_EQ(stored(second.id).filename, "taken (1).bin");
  EXPECT_EQ(stored(second.id).size, 5u);
  std::size_t updates = 0;
  for (const CoreEvent& event : events_->all()) {
    // The bool adds 0 or 1. Two calls were made, and the total of 1 belongs to the one that
    // changed something.
    updates += std::holds_alternative<events::DownloadUpdated>(event);
  }
  EXPECT_EQ(updates, 1u);
  EXPECT_EQ(stored(first.id).filename, "taken.bin");
}

// What the page probed is laid over an added record before it is stored:
// the one DownloadAdded every receiver sees (the browser extension's
// download_added among them) names the file the dialog saved, made safe and
// free, with its size and final address; nothing follows to correct it.
TEST_F(CoreCommandOperations, AnAddIsAnnouncedWithWhatThePageProbed) {
  start_core();
  // Occupies the probed name, so the add has to settle on "chosen (1).bin".
  stored_download("chosen.bin");
  events_->clear();
  // The address alone would suggest data.bin; the probed name wins over it. The download is added
  // without starting, so no transfer can add updates to the count.
  auto added = core_->add_download("http://127.0.0.1:1/files/data.bin", destination(), nil_uuid(),
                                   std::nullopt, std::nullopt, false, std::nullopt,
                                   ProbedInfo{"http://127.0.0.1:1/final", 4096u, "chosen.bin"});
  ASSERT_TRUE(added.ok()) << core_error_message(added.error());
  EXPECT_EQ(added->filename, "chosen (1).bin");
  std::optional<Download> announced;
  std::size_t updates = 0;
  for (const CoreEvent& event : events_->all()) {
    if (const auto* add = std::get_if<events::DownloadAdded>(&event)) announced = add->download;
    updates += std::holds_alternative<events::DownloadUpdated>(event);
  }
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->filename, "chosen (1).bin");
  EXPECT_EQ(announced->size, 4096u);
  EXPECT_EQ(announced->final_url, "http://127.0.0.1:1/final");
  EXPECT_EQ(updates, 0u);
  EXPECT_EQ(stored(added->id).filename, "chosen (1).bin");
}

TEST_F(CoreCommandOperations, ExportIsSortedIndentedAndImportsBack) {
  start_core();
  stored_download("e.bin");
  auto text = export_document(*core_);
  ASSERT_TRUE(text.ok());
  // Pins the layout: two spaces per level, keys in alphabetical order, and an unset category
  // written as null rather than left out.
  EXPECT_TRUE(text->starts_with("{\n  \"downloads\": [\n    {\n      \"category_id\": null,"))
      << *text;
  EXPECT_NE(text->back(), '\n');
  // The exported download is still in the store, so importing a record that already exists must
  // succeed too.
  ASSERT_TRUE(apply_import(*core_, *text));
  // Text cut off mid-array comes back as an error value, not as an exception.
  const auto failed = apply_import(*core_, "{\"downloads\": [");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::SerializationError);
}

// A document an earlier version exported may name a download with a
// character that shows another name: it comes in cleaned and free in its
// folder, the rest of the record as it was.
TEST_F(CoreCommandOperations, AnImportedNameThatShowsAnotherComesInCleaned) {
  start_core();
  // Holds the very name that the other record's name will be cleaned to.
  const Download taken = stored_download("old_gpj.exe");
  const Download turned = stored_download("turned.exe");
  auto text = export_document(*core_);
  ASSERT_TRUE(text.ok());
  // With its row gone, the reads at the end can only find what the import stored.
  ASSERT_TRUE(core_->download_manager->pool()->delete_download_record(turned.id));
  auto document = nlohmann::json::parse(*text);
  for (auto& element : document["downloads"]) {
    // The three bytes are U+202E, the right-to-left override. Cleaning turns it into "_", giving
    // "old_gpj.exe"; that name is taken in the folder, so the record ends as "old_gpj (1).exe".
    if (element["id"] == uuid_text(turned.id)) element["filename"] = "old\xE2\x80\xAEgpj.exe";
  }

  ASSERT_TRUE(apply_import(*core_, document.dump()));
  EXPECT_EQ(stored(turned.id).filename, "old_gpj (1).exe");
  EXPECT_EQ(stored(turned.id).url, turned.url);
  EXPECT_EQ(stored(taken.id).filename, "old_gpj.exe");
}

}  // namespace
}  // namespace velmora::testkit
