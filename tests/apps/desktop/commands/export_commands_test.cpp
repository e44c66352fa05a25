/*
 * Sends export_data and import_data through the command layer and checks the exported text and
 * what an import leaves in the store and in the running core. The round trip fills one core,
 * exports it, imports the text into a second core with its own directory and shell, and compares
 * the two exports. Other tests feed in documents with unreadable parts, or a changed queue while
 * the old one runs, to pin what is skipped and what takes effect at once.
 */
#include <gtest/gtest.h>

#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

class ExportCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
  }
};

// The start and end of the text are pinned as well as its content: two-space indent, keys in
// alphabetical order and the version last. A setting added or removed changes the count of 16.
TEST_F(ExportCommands, AFreshInstallExportsTheDefaultQueueAndSettings) {
  const std::string text = ok("export_data").get<std::string>();
  EXPECT_TRUE(text.starts_with("{\n  \"downloads\": [],\n  \"queues\": [\n    {\n      \"color\""))
      << text;
  EXPECT_TRUE(text.ends_with("\n  },\n  \"version\": 2\n}")) << text;
  const json document = json::parse(text);
  ASSERT_EQ(document.at("queues").size(), 1u);
  EXPECT_EQ(document.at("queues")[0].at("id"), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(document.at("settings").size(), 16u);
}

// Text that parses but holds nothing to import is accepted and answers null.
TEST_F(ExportCommands, ImportOfNonObjectsWritesNothingAndBrokenTextFails) {
  for (const char* data : {"{}", "[]", "null", "42"}) {
    EXPECT_EQ(ok("import_data", {{"data", data}}), json(nullptr)) << data;
  }
  EXPECT_TRUE(error("import_data", {{"data", ""}}).starts_with("Serialization error: "));
  EXPECT_EQ(ok("get_downloads"), json::array());
}

TEST_F(ExportCommands, RoundTripToASecondDataDirectory) {
  ok("create_queue",
     {{"name", "Cmd"},
      {"options",
       {{"post_action", {{"runcommand", "echo done"}}},
        {"schedule", {{"enabled", true}, {"start_time", "08:00:00"}, {"days", {"mon"}}}}}}});
  // Saved straight into the pool as paused, so no transfer starts and the record cannot change
  // between the export and the comparison.
  Download download = new_download("http://127.0.0.1:1/a.bin", destination(), nil_uuid());
  download.filename = "a.bin";
  download.status = DownloadStatus::Paused;
  download.segments = {Segment{0, 0, 9, 5, false}};
  download.cookies = "k=v";
  ASSERT_TRUE(core_->download_manager->pool()->save_download(download));
  json settings = ok("get_settings");
  settings["default_segments"] = 5;
  ok("update_settings", {{"settings", settings}});
  const std::string text = ok("export_data").get<std::string>();

  // A second engine on a directory of its own.
  core_->shutdown();
  const auto second_dir = root_ / "second";
  auto second = new_core(second_dir, memory_keyring_options());
  ASSERT_TRUE(second.ok());
  auto second_core = std::make_shared<Core>(std::move(second).value());
  auto second_shell = std::make_shared<testing::FakeShellPort>();
  // The second shell manages a state that holds the second core, so commands invoked through it
  // reach that core and not the fixture's.
  second_shell->manage(std::make_shared<AppState>(AppState{second_dir, second_core}));
  auto imported = invoke(second_shell, "import_data", {{"data", text}});
  ASSERT_TRUE(imported.ok()) << imported.error();

  auto again = invoke(second_shell, "export_data", json::object());
  ASSERT_TRUE(again.ok());
  json left = json::parse(text);
  json right = json::parse(again.value().get<std::string>());
  // Sorts by id, because the order of queues may differ between the two exports while json
  // compares arrays element by element.
  auto by_id = [](json& queues) {
    std::sort(queues.begin(), queues.end(),
              [](const json& a, const json& b) { return a.at("id") < b.at("id"); });
  };
  by_id(left.at("queues"));
  by_id(right.at("queues"));
  EXPECT_EQ(left, right);
  // Imported queues are registered at once, not only written as files.
  auto queues = invoke(second_shell, "get_queues", json::object());
  // The default queue and the imported "Cmd".
  EXPECT_EQ(queues.value().size(), 2u);
  // Command tasks are stopped first, as they may still be using the core that is shut down next.
  stop_command_tasks();
  second_core->shutdown();
}

TEST_F(ExportCommands, ImportSkipsUnreadableElementsAndUnsafeNames) {
  Download good = new_download("http://127.0.0.1:1/g.bin", destination(), nil_uuid());
  good.filename = "g.bin";
  // The readable record is the template for the two bad ones, which each get an id of their own,
  // so neither can be dropped as a duplicate.
  json good_value = *download_to_json_value(good);
  json unsafe = good_value;
  unsafe["id"] = "936da01f-9abd-4d9d-80c7-02af85c822a8";
  unsafe["filename"] = "../../etc/passwd";
  json incomplete = good_value;
  incomplete.erase("segments");
  incomplete["id"] = "00000000-0000-0000-0000-0000000000aa";
  json settings = ok("get_settings");
  settings.erase("theme");
  // The readable download comes last, which shows that a bad element is skipped without ending the
  // import: three go in and one is listed. The queue has nothing but an id and is skipped too.
  const json document = {{"downloads", json::array({incomplete, unsafe, good_value})},
                         {"queues", json::array({json{{"id", "x"}}})},
                         {"settings", settings}};
  EXPECT_EQ(ok("import_data", {{"data", document.dump()}}), json(nullptr));
  const json listed = ok("get_downloads");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("filename"), "g.bin");
  EXPECT_EQ(ok("get_queues").size(), 1u);
}

// The imported queue has the id of the running one and a new name. The manager must take the new
// name without losing the running state.
TEST_F(ExportCommands, AnImportedQueueReplacesARunningOneAndKeepsItRunning) {
  const json queue = ok("create_queue", {{"name", "Live"}, {"options", json::object()}});
  const Uuid id = *parse_uuid(queue.at("id").get<std::string>());
  ok("start_queue", {{"id", queue.at("id")}});
  json changed = queue;
  changed["name"] = "Renamed";
  ok("import_data", {{"data", json{{"queues", json::array({changed})}}.dump()}});
  EXPECT_EQ(core_->queue_manager->get_queue(id)->name, "Renamed");
  EXPECT_TRUE(core_->queue_manager->is_queue_running(id));
}

}  // namespace
}  // namespace velmora::testkit
