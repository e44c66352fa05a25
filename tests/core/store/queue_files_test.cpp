/*
 * Checks the storage of queues as one JSON file each in a "queues" directory below the store's
 * base directory. The tests work from both sides: they save through the store functions and
 * inspect the file names and text, or they write files by hand and see what loading makes of them.
 * Each test gets its own temporary directory with an empty "queues" in it, and some then remove or
 * replace that directory to reach the error cases.
 */
#include "core/store/queue_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/core/store/store_test_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The id is dereferenced without a check, so it must be a valid UUID. The fixed creation time lets
// two queues made from the same arguments compare equal.
Queue make_queue(const char* id, std::string name) {
  Queue queue;
  queue.id = *parse_uuid(id);
  queue.name = std::move(name);
  queue.color = "#3b82f6";
  queue.max_concurrent = 3;
  queue.created_at = *parse_rfc3339("2024-05-01T10:20:30Z");
  return queue;
}

constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class QueueFilesTest : public ::testing::Test {
 protected:
  // The directory has to exist first, because saving does not create it.
  void SetUp() override { fs::create_directory(queues()); }

  fs::path queues() const { return dir_.path() / "queues"; }

  static void write(const fs::path& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Collects the names of everything in the directory, so a temporary file left behind by a save
  // would break a comparison with the expected set.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(queues())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  std::vector<Queue> loaded() const {
    auto result = load_queue_files(dir_.path());
    EXPECT_TRUE(result.ok()) << core_error_message(result.error());
    return result.ok() ? result.value() : std::vector<Queue>{};
  }

  testing_store::TempDir dir_;
};

TEST_F(QueueFilesTest, LoadsOnlyReadableJsonFiles) {
  const std::string valid = json_text(serialize_queue(make_queue(kIdA, "A")), 2);
  const std::string other = json_text(serialize_queue(make_queue(kIdB, "B")), 2);
  write(queues() / "a.json", valid);
  // These files hold a valid queue, so only the name can be the reason to skip them. The extension
  // must be exactly .json in lower case, and a file called just ".json" has none.
  for (const char* ignored : {"b.txt", ".json", "c.JSON", "e.json.tmp", "f.jsonx"}) {
    write(queues() / ignored, other);
  }
  // Cut-off text, a second value after the first, a stray byte in front and a directory with a
  // fitting name are each passed over without failing the load.
  write(queues() / "d.json", "{\"id\": ");
  write(queues() / "g.json", other + " {}");
  write(queues() / "h.json", std::string("\xff") + other);
  fs::create_directory(queues() / "x.json");

  const auto queues_read = loaded();
  ASSERT_EQ(queues_read.size(), 1u);
  EXPECT_EQ(queues_read[0], make_queue(kIdA, "A"));
}

TEST_F(QueueFilesTest, TheIdInsideNamesTheQueue) {
  const std::string text = json_text(serialize_queue(make_queue(kIdB, "B")), 2);
  write(queues() / "renamed.json", text);
  // The file is named after one queue but contains the other's id, and the id inside wins. Both
  // files are loaded even though they hold the same queue: loading does not merge duplicates.
  write(queues() / (std::string(kIdA) + ".json"), text);
  const auto queues_read = loaded();
  ASSERT_EQ(queues_read.size(), 2u);
  EXPECT_EQ(queues_read[0].id, *parse_uuid(kIdB));
  EXPECT_EQ(queues_read[1].id, *parse_uuid(kIdB));
}

TEST_F(QueueFilesTest, MissingDirectoryHoldsNoQueues) {
  fs::remove(queues());
  EXPECT_TRUE(loaded().empty());
}

TEST_F(QueueFilesTest, SavesPrettyTextWithoutTrailingNewline) {
  Queue queue = make_queue(kIdA, "Night");
  queue.schedule = Schedule{true, TimeOfDay{22, 0, 0, 0}, std::nullopt, {Weekday::Sat}};
  queue.post_action = PostAction::run_command("poweroff");
  // Two saves under the same id must leave one file holding the second queue, with no temporary
  // file beside it.
  ASSERT_TRUE(save_queue_file(dir_.path(), make_queue(kIdA, "first")).ok());
  ASSERT_TRUE(save_queue_file(dir_.path(), queue).ok());

  EXPECT_EQ(names(), std::set<std::string>{std::string(kIdA) + ".json"});
  // The exact text is fixed, including unset fields written as null, their order and the missing
  // final newline.
  EXPECT_EQ(read(queue_file_path(dir_.path(), queue.id)),
            "{\n"
            "  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "  \"name\": \"Night\",\n"
            "  \"color\": \"#3b82f6\",\n"
            "  \"icon\": null,\n"
            "  \"max_concurrent\": 3,\n"
            "  \"speed_limit\": null,\n"
            "  \"segment_count\": null,\n"
            "  \"schedule\": {\n"
            "    \"enabled\": true,\n"
            "    \"start_time\": \"22:00:00\",\n"
            "    \"stop_time\": null,\n"
            "    \"days\": [\n"
            "      \"sat\"\n"
            "    ]\n"
            "  },\n"
            "  \"post_action\": {\n"
            "    \"runcommand\": \"poweroff\"\n"
            "  },\n"
            "  \"created_at\": \"2024-05-01T10:20:30Z\"\n"
            "}");
  const auto queues_read = loaded();
  ASSERT_EQ(queues_read.size(), 1u);
  EXPECT_EQ(queues_read[0], queue);
}

TEST_F(QueueFilesTest, LeftoverOfAnInterruptedSaveLeavesTheOldFileWhole) {
  const Queue old_queue = make_queue(kIdA, "old");
  ASSERT_TRUE(save_queue_file(dir_.path(), old_queue).ok());
  const fs::path path = queue_file_path(dir_.path(), old_queue.id);
  const std::string old_text = read(path);
  fs::path temporary = path;
  // Appends to the name itself, giving "<id>.json.tmp", whereas the slash operator would add
  // another path component. Loading skips it by its extension, and the next save must succeed
  // despite it and leave only the real file.
  temporary += ".tmp";
  write(temporary, "{\n  \"id\": \"0f8f");

  EXPECT_EQ(read(path), old_text);
  ASSERT_EQ(loaded().size(), 1u);
  EXPECT_EQ(loaded()[0], old_queue);

  ASSERT_TRUE(save_queue_file(dir_.path(), make_queue(kIdA, "new")).ok());
  EXPECT_EQ(names(), std::set<std::string>{path.filename().string()});
  EXPECT_EQ(loaded()[0].name, "new");
}

TEST_F(QueueFilesTest, QueuesPathThatIsAFileIsAnIoError) {
  fs::remove(queues());
  // A plain file in place of the directory is an error for loading too, unlike a missing
  // directory, which reads as no queues.
  write(queues(), "not a directory");
  const auto load = load_queue_files(dir_.path());
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().kind, CoreErrorKind::IoError);
  const auto save = save_queue_file(dir_.path(), make_queue(kIdA, "A"));
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error().kind, CoreErrorKind::IoError);
}

TEST_F(QueueFilesTest, SaveNeedsTheDirectoryAndDeleteToleratesMissingFiles) {
  const Queue queue = make_queue(kIdA, "A");
  ASSERT_TRUE(save_queue_file(dir_.path(), queue).ok());
  ASSERT_TRUE(delete_queue_file(dir_.path(), queue.id).ok());
  EXPECT_TRUE(names().empty());
  // Deleting again finds no file and still succeeds, so callers need not check first.
  EXPECT_TRUE(delete_queue_file(dir_.path(), queue.id).ok());

  fs::remove(queues());
  const auto save = save_queue_file(dir_.path(), queue);
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error().kind, CoreErrorKind::IoError);
  EXPECT_EQ(core_error_message(save.error()), "IO error: No such file or directory");
}

}  // namespace
}  // namespace velmora
