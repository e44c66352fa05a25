// Where files land: a fresh home without user-dirs.dirs, folders under the
// home folder ("~/"), and relative folders typed into the page or sent by a
// caller, through the commands and a local server to the files on disk. The
// process works from a folder of its own, which must stay empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace velmora::testkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDefaultQueue = "00000000-0000-0000-0000-000000000000";

std::string refusal(const std::string& folder) {
  return "Invalid operation: Not a full folder path (start it with / or ~/): " + folder;
}

class DownloadFolders : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    fs::create_directories(home());
    fs::create_directories(started_in());
    home_env_.emplace("HOME", home().string());
    config_env_.emplace("XDG_CONFIG_HOME", std::nullopt);
    old_cwd_ = fs::current_path();
    fs::current_path(started_in());
    start_core();
  }

  void TearDown() override {
    fs::current_path(old_cwd_);
    CommandFixture::TearDown();
    config_env_.reset();
    home_env_.reset();
  }

  fs::path home() const { return root_ / "home"; }
  // The folder the program was started from.
  fs::path started_in() const { return root_ / "started-in"; }

  std::vector<fs::path> written_where_started() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(started_in())) {
      found.push_back(entry.path());
    }
    return found;
  }

  // Adds and waits for the file; answers the stored record.
  Download add_and_finish(const std::string& path, const std::string& destination) {
    server_.serve(path, {.body = Body::generated(2048)});
    const json record =
        ok("add_download",
           {{"url", server_.url(path)}, {"destination", destination}, {"queue_id", kDefaultQueue}});
    const Uuid id = *parse_uuid(record.value("id", std::string()));
    EXPECT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
    return stored(id);
  }

  json settings_with(const std::string& folder) {
    json settings = ok("get_settings");
    settings["default_download_path"] = folder;
    return settings;
  }

 private:
  std::optional<ScopedEnv> home_env_;
  std::optional<ScopedEnv> config_env_;
  fs::path old_cwd_;
};

TEST_F(DownloadFolders, AHomeWithoutUserDirsSavesIntoItsDownloadsFolder) {
  const fs::path expected = home() / "Downloads" / "Velmora Downloader";
  const std::string shown = ok("get_settings").value("default_download_path", std::string());
  EXPECT_EQ(shown, expected.string());
  // The page adds into the default folder as get_settings answers it.
  const Download done = add_and_finish("/files/report.pdf", shown);
  EXPECT_EQ(done.destination, expected.string());
  EXPECT_TRUE(fs::exists(expected / "report.pdf"));
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

TEST_F(DownloadFolders, RelativeFoldersAreRefusedByEveryCommandAndNothingIsWritten) {
  const Download done = add_and_finish("/files/kept.bin", (root_ / "kept").string());
  const std::string id = uuid_text(done.id);
  server_.serve("/files/never.bin", {.body = Body::generated(64)});
  const std::string never = server_.url("/files/never.bin");
  json scratch = settings_with(root_.string());
  scratch["temp_storage"] = {{"mode", "custom"}, {"custom_path", "scratch"}};

  struct Case {
    const char* command;
    json args;
    std::string folder;
  };
  const Case cases[] = {
      {"add_download",
       {{"url", never}, {"destination", "relative/folder"}, {"queue_id", kDefaultQueue}},
       "relative/folder"},
      {"add_download", {{"url", never}, {"destination", "."}, {"queue_id", kDefaultQueue}}, "."},
      // "~name" is no home folder this program knows.
      {"add_download", {{"url", never}, {"destination", "~x"}, {"queue_id", kDefaultQueue}}, "~x"},
      {"add_downloads_batch",
       {{"downloads", json::array({{{"url", never}}})},
        {"destination", "relative/folder"},
        {"queue_id", kDefaultQueue},
        {"start_immediately", true}},
       "relative/folder"},
      {"start_media_download",
       {{"master_url", server_.url("/never/v.m3u8")},
        {"protocol", "hls"},
        {"destination", "relative/folder"}},
       "relative/folder"},
      {"update_settings", {{"settings", settings_with("relative/folder")}}, "relative/folder"},
      {"update_settings", {{"settings", settings_with("")}}, ""},
      {"update_settings", {{"settings", scratch}}, "scratch"},
      {"move_download_file", {{"id", id}, {"new_destination", "moved"}}, "moved"},
      {"update_download", {{"id", id}, {"updates", {{"destination", "moved"}}}}, "moved"},
  };
  const json settings_before = ok("get_settings");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(error(c.command, c.args), refusal(c.folder));
  }

  EXPECT_EQ(ok("get_settings"), settings_before);
  EXPECT_EQ(ok("get_downloads").size(), 1u);
  EXPECT_EQ(stored(done.id).destination, (root_ / "kept").string());
  EXPECT_TRUE(fs::exists(root_ / "kept" / "kept.bin"));
  EXPECT_EQ(server_.requests_to("/files/never.bin").size(), 0u);
  EXPECT_EQ(server_.requests_to("/never/v.m3u8").size(), 0u);
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

TEST_F(DownloadFolders, AnImportedDotFolderReadsAsTheHomesDownloadsFolder) {
  // What an export of an older version holds for a home without user-dirs.dirs.
  const json document = {{"version", 2}, {"settings", settings_with(".")}};
  ok("import_data", {{"data", document.dump()}});
  const std::string folder = ok("get_settings").value("default_download_path", std::string());
  EXPECT_EQ(folder, (home() / "Downloads" / "Velmora Downloader").string());
  EXPECT_TRUE(fs::exists(add_and_finish("/files/after-import.bin", folder).destination));
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

TEST_F(DownloadFolders, FoldersStartingWithTildeLandUnderTheHomeFolder) {
  const Download added = add_and_finish("/files/tilde.bin", "~/x");
  EXPECT_EQ(added.destination, (home() / "x").string());
  EXPECT_TRUE(fs::exists(home() / "x" / "tilde.bin"));

  ok("update_settings", {{"settings", settings_with("~/dl")}});
  const std::string folder = ok("get_settings").value("default_download_path", std::string());
  EXPECT_EQ(folder, (home() / "dl").string());
  EXPECT_EQ(core_->current_settings().default_download_path, folder);
  EXPECT_EQ(add_and_finish("/files/default.bin", folder).destination, folder);
  EXPECT_TRUE(fs::exists(home() / "dl" / "default.bin"));

  ok("move_download_file", {{"id", uuid_text(added.id)}, {"new_destination", "~/moved"}});
  EXPECT_EQ(stored(added.id).destination, (home() / "moved").string());
  EXPECT_TRUE(fs::exists(home() / "moved" / "tilde.bin"));
  EXPECT_FALSE(fs::exists(home() / "x" / "tilde.bin"));
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace velmora::testkit
