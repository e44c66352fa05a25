/*
 * Pins down what command dispatch answers: the error texts for unknown names, missing state, a
 * missing engine and bad arguments, the accepted spellings of identifiers, and a table of the
 * commands by name. The first tests need only a fake shell, while the CommandArguments tests start
 * a real engine through the fixture. Answers arrive through a callback, so invoke, and the
 * fixture's ok and error built on it, wait for them. Texts are compared whole, so a change of
 * wording in the frame has to be made here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/commands/dispatch.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

// Neither case nor blanks are normalised. The name comes back as it was sent, so "pause_download "
// leaves two blanks before "not found".
TEST(CommandDispatch, MatchesNamesExactly) {
  auto shell = std::make_shared<testing::FakeShellPort>();
  for (const std::string name : {"foo", "Pause_download", "pause_download ", "PAUSE_DOWNLOAD"}) {
    auto answer = invoke(shell, name, json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Command " + name + " not found");
  }
}

// Fixes the order of the checks: the managed state first, then the arguments, then the engine. The
// same command, pause_download, meets each in turn: without state even its missing id goes
// unmentioned, with state a bad id is named, and with a good id the missing engine is.
TEST(CommandDispatch, WithoutStateOrEngineTheFrameAnswersItsTexts) {
  auto shell = std::make_shared<testing::FakeShellPort>();
  auto missing = invoke(shell, "get_settings", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "state not managed for field `state` on command `get_settings`. You must call "
            "`.manage()` before using this command");
  // The state comes before any key is read.
  EXPECT_EQ(invoke(shell, "pause_download", json::object()).error(),
            "state not managed for field `state` on command `pause_download`. You must call "
            "`.manage()` before using this command");

  // A managed state whose engine is null is a different case from no state at all, and has its own
  // text.
  shell->manage(std::make_shared<AppState>(AppState{"/nonexistent", nullptr}));
  EXPECT_EQ(invoke(shell, "get_queues", json::object()).error(), "Core not initialized");
  // Arguments and identifiers are judged before the engine is looked for.
  EXPECT_EQ(invoke(shell, "pause_download", {{"id", "abc"}}).error(),
            "invalid length: expected length 32 for simple format, found 3");
  // These 32 hex digits are a valid identifier, so the call gets past its arguments and stops at
  // the engine.
  EXPECT_EQ(invoke(shell, "pause_download", {{"id", "936da01f9abd4d9d80c702af85c822a8"}}).error(),
            "Core not initialized");
  // Commands without the engine work all the same.
  auto exists = invoke(shell, "file_exists", {{"path", "/nonexistent/x"}});
  // A path that does not exist is a successful answer of false, not an error.
  ASSERT_TRUE(exists.ok());
  EXPECT_EQ(exists.value(), false);
  EXPECT_EQ(invoke(shell, "open_devtools", json::object()).error(),
            "DevTools not available in release builds");
}

class CommandArguments : public CommandFixture {};

// Two sorts of refusal are told apart. A value of the wrong JSON type, such as 5 for an id, is
// reported with the "invalid args" prefix, key and command. A string that is no identifier, such
// as "abc", passes as a string and gets the identifier parser's own text without a prefix.
TEST_F(CommandArguments, DecodeFailuresAnswerTheFrameTexts) {
  start_core();
  struct Case {
    const char* command;
    json args;
    std::string expected;
  };
  // Each row gives just enough for decoding to reach the key it tests: delete_download has a valid
  // id so that delete_file is the first one missing, and start_media_download has two good keys
  // before its -1. A fault inside a nested value is reported under the outer key, as "big" for
  // size is under probed_info. The last row sends bytes instead of an object, which has a text of
  // its own.
  const std::vector<Case> cases{
      {"pause_download", json::object(),
       "invalid args `id` for command `pause_download`: command pause_download missing required "
       "key id"},
      {"pause_download",
       {{"id", 5}},
       "invalid args `id` for command `pause_download`: invalid type: integer `5`, expected a "
       "string"},
      {"pause_download",
       {{"id", "abc"}},
       "invalid length: expected length 32 for simple format, found 3"},
      {"delete_download",
       {{"id", "936da01f-9abd-4d9d-80c7-02af85c822a8"}},
       "invalid args `delete_file` for command `delete_download`: command delete_download missing "
       "required key delete_file"},
      {"start_media_download",
       {{"master_url", "http://a/x.m3u8"}, {"protocol", "hls"}, {"variant_index", -1}},
       "invalid args `variant_index` for command `start_media_download`: invalid value: integer "
       "`-1`, expected u64"},
      {"add_download",
       {{"url", "http://a/f"},
        {"destination", "/tmp"},
        {"queue_id", "00000000-0000-0000-0000-000000000000"},
        {"probed_info", {{"size", "big"}}}},
       "invalid args `probed_info` for command `add_download`: invalid type: string \"big\", "
       "expected u64"},
      {"add_downloads_batch",
       {{"downloads", json::array({json::object()})}},
       "invalid args `downloads` for command `add_downloads_batch`: missing field `url`"},
      {"execute_post_action",
       {{"action", true}},
       "invalid args `action` for command `execute_post_action`: invalid type: boolean `true`, "
       "expected a string"},
      {"import_data",
       {{"data", json::array()}},
       "invalid args `data` for command `import_data`: invalid type: sequence, expected a string"},
      {"pause_download", json::binary({1, 2}),
       "command pause_download expected a value for key id but the IPC call used a bytes "
       "payload"},
  };
  for (const Case& c : cases) {
    // error() also fails the test when the command succeeds, and then returns an empty text.
    EXPECT_EQ(error(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
  // Refused arguments end the command before its own log line.
  EXPECT_FALSE(logs_.contains("[start_media_download]"));
  // Both commands have a refused row in the table above, so a log line written before decoding
  // would show up here.
  EXPECT_FALSE(logs_.contains("[add_download]"));
}

// No download is stored, and pausing an unknown one still answers null, so the loop shows only
// that each spelling is accepted. The resume below shows what was parsed: its error gives the
// identifier back in lower case with hyphens.
TEST_F(CommandArguments, IdentifiersInEveryAcceptedFormAndNullOptionals) {
  start_core();
  for (const std::string id :
       {"936DA01F9ABD4D9D80C702AF85C822A8", "{936da01f-9abd-4d9d-80c7-02af85c822a8}",
        "urn:uuid:936da01f-9abd-4d9d-80c7-02af85c822a8"}) {
    EXPECT_EQ(ok("pause_download", {{"id", id}}), json(nullptr)) << id;
  }
  EXPECT_EQ(error("resume_download", {{"id", "936DA01F9ABD4D9D80C702AF85C822A8"}}),
            "Download not found: 936da01f-9abd-4d9d-80c7-02af85c822a8");
  // An optional key given as null reads as absent.
  EXPECT_EQ(ok("execute_post_action", {{"action", "none"}, {"command", nullptr}}), json(nullptr));
}

// Eight commands are sent before any answer is awaited. Even turns ask for the queues, an array,
// and odd turns for the settings, an object, so an answer delivered to the wrong caller is likely
// to show by its type.
TEST_F(CommandArguments, InvocationsRunSideBySideEachWithItsOwnAnswer) {
  start_core();
  std::vector<std::future<CommandAnswer>> answers;
  for (int i = 0; i < 8; ++i) {
    // The callback shares ownership of the promise, which keeps it alive after this turn of the
    // loop, whenever the answer comes.
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    answers.push_back(promise->get_future());
    dispatch_command(shell_, i % 2 ? "get_settings" : "get_queues", json::object(),
                     [promise](CommandAnswer answer) { promise->set_value(std::move(answer)); });
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The limit turns a lost answer into a failure instead of a test that hangs.
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A future gives its value only once, so the answer is kept for both checks.
    const auto answer = answers[i].get();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value().is_array(), i % 2 == 0);
  }
}

// Every command the page may call, by name, with what it does to a fresh
// engine when called without arguments: the argument it needs first (each
// command reads its own), or the answer of an engine with nothing stored.
// A command gone missing, or one added without a row, fails by name.
TEST_F(CommandArguments, EachCommandAnswersForItsOwnWork) {
  // One engine serves all the rows, so what a row changes is seen by those after it. The expected
  // answers hold because commands that need an argument are refused here, and the ones that run
  // store no download, queue or login.
  start_core();
  // created_at is empty because the comparison below blanks it in the answer too. Both sides are
  // compared as parsed JSON, so the order of the keys does not matter.
  const std::string default_queue = R"({"color":"#49ab84","created_at":"","icon":null,)"
                                    R"("id":"00000000-0000-0000-0000-000000000000",)"
                                    R"("max_concurrent":4,"name":"Default","post_action":"none",)"
                                    R"("schedule":null,"segment_count":null,"speed_limit":null})";
  // `needs` decides first, and `answer` is read only when it is null. The words "export",
  // "settings" and "error" pick special checks; any other answer is parsed as JSON and compared
  // whole, so "null" means a JSON null and "[]" an empty list.
  struct Row {
    const char* name;
    const char* does;
    const char* needs;        // the argument it asks for first, or null
    std::string answer = "";  // when it needs none: its answer, as JSON
  };
  // A new command needs a row here. The place of the row is free as far as the final comparison
  // goes, since the names are sorted before it.
  const std::vector<Row> rows = {
      {"add_credential", "saves a login", "credential"},
      {"add_download", "adds a download", "url"},
      {"add_downloads_batch", "adds several downloads", "downloads"},
      {"cancel_download", "cancels a download", "id"},
      {"clear_all_downloads", "removes every download", nullptr, "null"},
      {"create_queue", "makes a queue", "name"},
      {"delete_credential", "forgets a login", "id"},
      {"delete_download", "removes a download", "id"},
      {"delete_file_only", "deletes a file, keeps the record", "path"},
      {"delete_queue", "removes a queue", "id"},
      {"execute_post_action", "runs a queue's finishing action", "action"},
      {"export_data", "writes the export", nullptr, "export"},
      {"file_exists", "looks for a file", "path"},
      {"get_browser_integration", "tells why the server is not listening", nullptr,
       R"({"bind_failure":null})"},
      {"get_credentials", "lists the logins", nullptr, "[]"},
      {"get_downloads", "lists the downloads", nullptr, "[]"},
      {"get_extension_origins", "lists the Firefox installs asked about", nullptr, "[]"},
      {"get_hand_over", "tells whether a browser still holds a hand-over", "id"},
      {"get_queue_schedules", "tells when each queue starts", nullptr,
       R"([{"queueId":"00000000-0000-0000-0000-000000000000","secondsUntilStart":null}])"},
      {"get_queues", "lists the queues", nullptr, "[" + default_queue + "]"},
      {"get_secret_storage", "tells where passwords are kept", nullptr, R"({"in_database":false})"},
      {"get_settings", "reads the settings", nullptr, "settings"},
      {"import_data", "reads an export", "data"},
      {"move_download_file", "moves a download's file", "id"},
      {"open_devtools", "opens the inspector (debug builds)", nullptr, "error"},
      {"open_file", "opens a file", "path"},
      {"open_folder", "opens a folder", "path"},
      {"pause_download", "pauses a download", "id"},
      {"probe_links", "probes addresses", "urls"},
      {"resume_download", "resumes a download", "id"},
      {"retry_download", "starts a failed download again", "id"},
      {"saved_file_names", "tells the names files would be saved under", "files"},
      {"set_extension_origin", "answers for a Firefox install", "origin"},
      {"settle_hand_over", "settles a browser's hand-over", "id"},
      {"show_add_download_popup", "opens the new-download dialog", nullptr, "null"},
      {"show_in_folder", "shows a file in its folder", "path"},
      {"start_media_download", "starts a stream", "master_url"},
      {"start_queue", "starts a queue", "id"},
      {"stop_queue", "stops a queue", "id"},
      {"update_credential", "changes a login", "credential"},
      {"update_download", "changes a download", "id"},
      {"update_queue", "changes a queue", "id"},
      {"update_settings", "saves the settings", "settings"},
  };
  std::vector<std::string> named;
  for (const Row& row : rows) {
    // Adds the row's name and purpose to every failure in this turn, since the checks below are
    // shared by all rows.
    SCOPED_TRACE(std::string(row.name) + ": " + row.does);
    named.emplace_back(row.name);
    // Called with an empty object, so a command that needs arguments stops at the first key it
    // reads.
    auto answer = call(row.name);
    if (row.needs) {
      // A failed ASSERT ends the whole test, so the rows after it are not tried and the list of
      // names is not compared.
      ASSERT_FALSE(answer.ok()) << answer.value().dump();
      // The numbered fields let each name be used twice: for cancel_download and id the text reads
      // "invalid args `id` for command `cancel_download`: command cancel_download missing required
      // key id".
      EXPECT_EQ(answer.error(), fmt::format("invalid args `{0}` for command `{1}`: command {1} "
                                            "missing required key {0}",
                                            row.needs, row.name));
    } else if (row.answer == "error") {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "DevTools not available in release builds");
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      // A copy, because the checks below replace or edit it.
      json value = answer.value();
      if (row.answer == "export") {
        // The export is a text: every section, the default queue in it.
        ASSERT_TRUE(value.is_string());
        // The answer is a JSON string that holds JSON itself, so it is parsed a second time before
        // its sections can be read.
        value = json::parse(value.get<std::string>());
        EXPECT_EQ(value.at("downloads"), json::array());
        EXPECT_EQ(value.at("queues").at(0).at("name"), "Default");
        EXPECT_TRUE(value.at("settings").is_object());
        EXPECT_EQ(value.at("version"), 2);
      } else if (row.answer == "settings") {
        // Only two defaults are checked, so adding a setting does not break this row.
        EXPECT_EQ(value.at("default_segments"), 4);
        EXPECT_EQ(value.at("browser_integration_port"), 7899);
      } else {
        // Creation times differ from run to run.
        if (value.is_array()) {
          // Taken by reference so that the blanking changes the value compared below. Items
          // without a creation time, such as the queue schedules, are left as they are.
          for (json& item : value) {
            if (item.contains("created_at")) item["created_at"] = "";
          }
        }
        EXPECT_EQ(value, json::parse(row.answer));
      }
    }
  }
  // The page's add dialog was asked for, and the clear left nothing.
  EXPECT_FALSE(shell_->emitted().empty());
  EXPECT_EQ(ok("get_downloads"), json::array());
  // The comparison goes element by element, so the rows' names are put in order first. Equality
  // catches a command without a row, a row without a command and a name listed twice.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(command_names(), named);
}

}  // namespace
}  // namespace velmora::testkit
