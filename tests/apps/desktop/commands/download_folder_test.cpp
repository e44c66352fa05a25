// Where files land: a fresh home without user-dirs.dirs, folders under the
// home folder ("~/"), and relative folders typed into the page or sent by a
// caller, through the commands and a local server to the files on disk. The
// process works from a folder of its own, which must stay empty.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/commands/hand_over_commands.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace velmora::testkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDefaultQueue = "00000000-0000-0000-0000-000000000000";

// The full text a command answers for a folder that is neither absolute nor under "~/". The tests
// compare it with EXPECT_EQ, so the folder must come back as written here; for a blank custom
// folder the message simply ends after "~/): ".
std::string refusal(const std::string& folder) {
  return "Invalid operation: Not a full folder path (start it with / or ~/): " + folder;
}

// The folder is the one that was asked for, while the cause names the part of the path that is in
// the way, so the two can differ. For "a-file/sub" the message starts with that path and its cause
// says that "a-file" is a file.
std::string unusable(const fs::path& folder, const std::string& cause) {
  return "Invalid operation: Cannot write to the folder " + folder.string() + ": " + cause;
}

// Gives each test a home folder and a working folder under root_, so that a path resolved against
// the wrong one shows up as a stray entry in started_in() instead of passing unnoticed.
class DownloadFolders : public CommandFixture {
 protected:
  // The order matters: both folders must exist before use, as fs::current_path throws for a
  // missing one, and start_core() comes last so that the core starts with this HOME and this
  // working folder.
  void SetUp() override {
    CommandFixture::SetUp();
    fs::create_directories(home());
    fs::create_directories(started_in());
    home_env_.emplace("HOME", home().string());
    // No value is given, because an XDG_CONFIG_HOME from the developer's session could lead to a
    // user-dirs.dirs outside the test's home and change the default folder.
    config_env_.emplace("XDG_CONFIG_HOME", std::nullopt);
    old_cwd_ = fs::current_path();
    fs::current_path(started_in());
    start_core();
  }

  // The process leaves started_in() before the base tears down, so it no longer stands in a folder
  // under root_. The variables keep their test values until the base is done.
  void TearDown() override {
    fs::current_path(old_cwd_);
    CommandFixture::TearDown();
    config_env_.reset();
    home_env_.reset();
  }

  fs::path home() const { return root_ / "home"; }
  // The folder the program was started from.
  fs::path started_in() const { return root_ / "started-in"; }

  // Lists folders as well as files, at any depth, so even an empty folder made by mistake fails a
  // test. Returning the paths rather than a count lets the failure message name them.
  std::vector<fs::path> written_where_started() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(started_in())) {
      found.push_back(entry.path());
    }
    return found;
  }

  // Adds and waits for the file; answers the stored record.
  Download add_and_finish(const std::string& path, const std::string& destination) {
    // The file is served before the add, because the download starts at once and would otherwise
    // ask for a path the server does not have yet.
    server_.serve(path, {.body = Body::generated(2048)});
    const json record =
        ok("add_download",
           {{"url", server_.url(path)}, {"destination", destination}, {"queue_id", kDefaultQueue}});
    const Uuid id = *parse_uuid(record.value("id", std::string()));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The wait ensures that callers look for the file and the stored destination after the
    // transfer has ended.
    EXPECT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
    return stored(id);
  }

  // Starts from the current settings, so the folder is the one field that differs and a refusal
  // can be put down to it.
  json settings_with(const std::string& folder) {
    json settings = ok("get_settings");
    settings["default_download_path"] = folder;
    return settings;
  }

  // Takes json rather than a string so that a test can also pass null, as a page with no folder
  // chosen might.
  json custom_scratch(const json& folder) {
    json settings = ok("get_settings");
    settings["temp_storage"] = {{"mode", "custom"}, {"custom_path", folder}};
    return settings;
  }

 private:
  // Optional, because the variables are set in SetUp and given back at a chosen point in TearDown,
  // not when the fixture is built and destroyed.
  std::optional<ScopedEnv> home_env_;
  std::optional<ScopedEnv> config_env_;
  fs::path old_cwd_;
};

// Without user-dirs.dirs nothing names a downloads folder, so the default has to be built from
// HOME. The same text is then used for an add, which shows that the answered folder is a full path
// that works as a destination.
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
  // One finished download gives the move and update cases a real id, so they fail because of the
  // folder and not because of an unknown record.
  const Download done = add_and_finish("/files/kept.bin", (root_ / "kept").string());
  const std::string id = uuid_text(done.id);
  server_.serve("/files/never.bin", {.body = Body::generated(64)});
  const std::string never = server_.url("/files/never.bin");
  // The default folder is a full path here, which leaves the relative custom_path "scratch" as the
  // reason for the refusal.
  json scratch = settings_with(root_.string());
  scratch["temp_storage"] = {{"mode", "custom"}, {"custom_path", "scratch"}};

  // The folder is the text expected at the end of the message, which is not in each case the value
  // sent: a single space and null are both reported as an empty folder.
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
      // "Custom folder" chosen and no folder named.
      {"update_settings", {{"settings", custom_scratch("")}}, ""},
      {"update_settings", {{"settings", custom_scratch(" ")}}, ""},
      {"update_settings", {{"settings", custom_scratch(nullptr)}}, ""},
      {"move_download_file", {{"id", id}, {"new_destination", "moved"}}, "moved"},
      {"update_download", {{"id", id}, {"updates", {{"destination", "moved"}}}}, "moved"},
  };
  // Taken before the loop and compared after it, so an update that is refused but has already
  // stored some of its fields is caught.
  const json settings_before = ok("get_settings");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(error(c.command, c.args), refusal(c.folder));
  }

  EXPECT_EQ(ok("get_settings"), settings_before);
  // The one record is kept.bin from the start of the test; a refused add that still stored
  // something would raise the count.
  EXPECT_EQ(ok("get_downloads").size(), 1u);
  EXPECT_EQ(stored(done.id).destination, (root_ / "kept").string());
  EXPECT_TRUE(fs::exists(root_ / "kept" / "kept.bin"));
  // No request for either address shows that the folder is checked before the network is used.
  EXPECT_EQ(server_.requests_to("/files/never.bin").size(), 0u);
  EXPECT_EQ(server_.requests_to("/never/v.m3u8").size(), 0u);
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

// A typed "." is refused by add_download, but an import takes it and turns it into the default
// folder under the home, so an old export can still be read. The add that follows proves that the
// answered folder can be used.
TEST_F(DownloadFolders, AnImportedDotFolderReadsAsTheHomesDownloadsFolder) {
  // What an export of an older version holds for a home without user-dirs.dirs.
  const json document = {{"version", 2}, {"settings", settings_with(".")}};
  ok("import_data", {{"data", document.dump()}});
  const std::string folder = ok("get_settings").value("default_download_path", std::string());
  EXPECT_EQ(folder, (home() / "Downloads" / "Velmora Downloader").string());
  EXPECT_TRUE(fs::exists(add_and_finish("/files/after-import.bin", folder).destination));
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

// The "~/" is replaced before anything is stored: "~/x" becomes home()/x in the record, and the
// settings answer the full path as well. No folder named "~" may appear in the working folder.
TEST_F(DownloadFolders, FoldersStartingWithTildeLandUnderTheHomeFolder) {
  const Download added = add_and_finish("/files/tilde.bin", "~/x");
  EXPECT_EQ(added.destination, (home() / "x").string());
  EXPECT_TRUE(fs::exists(home() / "x" / "tilde.bin"));

  ok("update_settings", {{"settings", settings_with("~/dl")}});
  const std::string folder = ok("get_settings").value("default_download_path", std::string());
  EXPECT_EQ(folder, (home() / "dl").string());
  // Looks at the settings the core works with, not just at the command's answer, so a path
  // expanded merely for display would fail.
  EXPECT_EQ(core_->current_settings().default_download_path, folder);
  EXPECT_EQ(add_and_finish("/files/default.bin", folder).destination, folder);
  EXPECT_TRUE(fs::exists(home() / "dl" / "default.bin"));

  // Moving a finished download has to change the record and the file together, hence the checks
  // that the file is in the new folder and gone from the old one.
  ok("move_download_file", {{"id", uuid_text(added.id)}, {"new_destination", "~/moved"}});
  EXPECT_EQ(stored(added.id).destination, (home() / "moved").string());
  EXPECT_TRUE(fs::exists(home() / "moved" / "tilde.bin"));
  EXPECT_FALSE(fs::exists(home() / "x" / "tilde.bin"));
  EXPECT_EQ(written_where_started(), std::vector<fs::path>{});
}

// A folder that cannot take a file is refused when it is given, with what
// is wrong with it, on every road an add comes by (a browser's hand-over
// goes back to the browser): nothing is stored, asked for or made. A folder
// still to be made where it can be stays accepted.
TEST_F(DownloadFolders, FoldersThatCannotWorkAreRefusedWhenGivenWithTheirCause) {
  const fs::path file = root_ / "a-file";
  // The unnamed stream closes at the end of the statement, so the file is on disk before the first
  // case looks at it.
  std::ofstream(file) << "x";
  const fs::path link = root_ / "gone";
  // The target is left out on purpose. Following the link to make folders would create "nowhere",
  // which is checked at the end.
  fs::create_directory_symlink(root_ / "nowhere", link);
  const fs::path locked = root_ / "locked";
  fs::create_directories(locked);
  // Read and execute without write: the folder can be entered and listed, but nothing can be made
  // in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Kind {
    const char* name;
    fs::path folder;
    std::string cause;
  };
  // The causes name the path that blocks the way, however deep the requested folder is:
  // "gone/sub/deeper" is still reported as a problem with "gone".
  const std::string is_file = file.string() + " is a file, not a folder";
  const std::string dangles = link.string() + " is a link to a place that does not exist";
  std::vector<Kind> kinds = {
      {"a file", file, is_file},
      {"a folder below a file", file / "sub", is_file},
      {"a dangling link", link, dangles},
      {"a folder below a dangling link", link / "sub" / "deeper", dangles},
  };
  // Root writes anywhere: a folder without write permission is no fault
  // for it.
  if (::geteuid() != 0) {
    kinds.push_back(
        {"an unwritable folder", locked, "no permission to write in " + locked.string()});
    kinds.push_back(
        {"a folder to make in it", locked / "new", "no permission to write in " + locked.string()});
  }
  const std::string never = server_.url("/files/never.bin");
  const std::string stream = server_.url("/never/v.m3u8");
  std::string hand_over;
  // Builds the calls afresh for each folder. It reads hand_over by reference at the time of the
  // call, so the loop must set the id before it calls this. The playlist address goes through both
  // add_download and start_media_download.
  const auto roads = [&](const std::string& folder) {
    const json add = {{"url", never}, {"destination", folder}, {"queue_id", kDefaultQueue}};
    json handed = add;
    handed["handover_id"] = hand_over;
    json stream_add = add;
    stream_add["url"] = stream;
    return std::vector<std::pair<std::string, json>>{
        {"add_download", add},
        {"add_download", handed},
        {"add_download", stream_add},
        {"add_downloads_batch",
         {{"downloads", json::array({{{"url", never}}})},
          {"destination", folder},
          {"queue_id", kDefaultQueue},
          {"start_immediately", true}}},
        {"start_media_download",
         {{"master_url", stream}, {"protocol", "hls"}, {"destination", folder}}},
    };
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    hand_over = std::string("hand-over-") + kind.name;
    // Each kind opens a hand-over under an id of its own, because one that was given back is
    // settled and a later add would be refused for that reason instead of for the folder.
    state_->hand_overs->open(hand_over, std::nullopt, std::nullopt);
    for (const auto& [command, args] : roads(kind.folder.string())) {
      SCOPED_TRACE(command + " " + args.dump());
      EXPECT_EQ(error(command, args), unusable(kind.folder, kind.cause));
      if (args.contains("handover_id")) {
        // The browser keeps the download.
        EXPECT_EQ(state_->hand_overs->outcome(hand_over), HandOverOutcome::given_back);
      }
    }
  }
  // Write permission is given back so that cleanup can delete anything a failed case left inside.
  fs::permissions(locked, fs::perms::owner_all);

  // These checks must stay ahead of the last add, which does store a record and send requests.
  EXPECT_EQ(ok("get_downloads"), json::array());
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(fs::is_empty(locked));
  // Not there yet, but it can be made: accepted, and made by the start.
  EXPECT_TRUE(fs::exists(
      add_and_finish("/files/made.bin", (root_ / "new" / "deeper").string()).destination /
      "made.bin"));
}

// A folder typed or pasted with white space at its ends names the folder
// without it, on every road; a folder whose name ends in an invisible
// space is never made.
TEST_F(DownloadFolders, SpacesAtTheEndsOfAFolderAreLeftOut) {
  const fs::path folder = root_ / "spaced";
  // Two spaces in front, a space and a tab behind, so both ends and both kinds of white space are
  // covered.
  const std::string typed = "  " + folder.string() + " \t";
  EXPECT_EQ(add_and_finish("/files/single.bin", typed).destination, folder.string());
  EXPECT_TRUE(fs::exists(folder / "single.bin"));

  server_.serve("/files/batch.bin", {.body = Body::generated(64)});
  const json batch = ok("add_downloads_batch",
                        {{"downloads", json::array({{{"url", server_.url("/files/batch.bin")}}})},
                         {"destination", typed},
                         {"queue_id", kDefaultQueue}});
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].value("destination", std::string()), folder.string());

  // A complete playlist with one segment. The segment itself is not served: start_later means that
  // the test needs just the record, not the transfer.
  server_.serve("/m/index.m3u8",
                {.body = Body::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,"
                                    "\nseg0.ts\n#EXT-X-ENDLIST\n")});
  const json streamed = ok("start_media_download", {{"master_url", server_.url("/m/index.m3u8")},
                                                    {"protocol", "hls"},
                                                    {"destination", typed},
                                                    {"start_later", true}});
  EXPECT_EQ(streamed.value("destination", std::string()), folder.string());

  // White space has to go before "~/" is looked for. In " ~/other " the first character is a
  // space, so testing for the prefix first would refuse it as not being a full path.
  ok("update_download",
     {{"id", batch[0].value("id", std::string())}, {"updates", {{"destination", " ~/other "}}}});
  EXPECT_EQ(stored(*parse_uuid(batch[0].value("id", std::string()))).destination,
            (home() / "other").string());
  ok("update_settings", {{"settings", settings_with(" ~/dl ")}});
  EXPECT_EQ(ok("get_settings").value("default_download_path", std::string()),
            (home() / "dl").string());
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.back(), ' ') << name;
  }
}

// A stream whose playlist cannot be read leaves no folder the start made;
// a folder that was there before stays.
TEST_F(DownloadFolders, AFailedStreamStartLeavesNoFolderItMade) {
  const fs::path was_there = root_ / "was-there";
  fs::create_directories(was_there);
  // The path in gone is the topmost folder the start would have to make. For "made/deeper" that is
  // "made", so removing the last level alone is not enough.
  struct Case {
    fs::path folder;
    fs::path gone;
  };
  // In the last case the start has nothing to make, so its gone path does not exist anyway; what
  // counts there is the check after the loop that was_there is still a folder.
  const Case cases[] = {
      {root_ / "made" / "deeper", root_ / "made"},
      {was_there / "made", was_there / "made"},
      {was_there, root_ / "never-made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    for (const char* command : {"start_media_download", "add_download"}) {
      // The two commands name the address differently, url and master_url. Nothing is served at
      // it, so both fail while reading the playlist, after the folder has been accepted.
      const json args = std::string(command) == "add_download"
                            ? json{{"url", server_.url("/missing/v.m3u8")},
                                   {"destination", c.folder.string()},
                                   {"queue_id", kDefaultQueue}}
                            : json{{"master_url", server_.url("/missing/v.m3u8")},
                                   {"protocol", "hls"},
                                   {"destination", c.folder.string()}};
      EXPECT_FALSE(error(command, args).empty());
      EXPECT_FALSE(fs::exists(c.gone)) << command;
    }
  }
  EXPECT_TRUE(fs::is_directory(was_there));
  EXPECT_EQ(ok("get_downloads"), json::array());
}

// A running transfer writes where it started: a new folder for it is
// refused, not stored for a file that never goes there.
TEST_F(DownloadFolders, ARunningDownloadsFolderCannotChange) {
  // The first attempt stops after 1024 of 65536 bytes, which keeps the download running for as
  // long as the test needs.
  server_.serve("/files/slow.bin", {.body = Body::generated(64 * 1024),
                                    .stall = Stall{.after_bytes = 1024, .attempts = 1}});
  const fs::path first = root_ / "first";
  const json record = ok("add_download", {{"url", server_.url("/files/slow.bin")},
                                          {"destination", first.string()},
                                          {"queue_id", kDefaultQueue}});
  const Uuid id = *parse_uuid(record.value("id", std::string()));
  // Waiting for the stall makes sure the transfer is under way; an update sent earlier could
  // arrive before the download is running.
  ASSERT_TRUE(server_.wait_for_stalls(1));
  EXPECT_EQ(error("update_download", {{"id", uuid_text(id)},
                                      {"updates", {{"destination", (root_ / "second").string()}}}}),
            "Invalid operation: The folder of a running download cannot change: pause it first");
  EXPECT_EQ(stored(id).destination, first.string());

  // Once released, the same download finishes in its first folder, which shows that the refused
  // update did not disturb it.
  server_.release_stalls();
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed));
  EXPECT_TRUE(fs::exists(first / "slow.bin"));
  EXPECT_EQ(stored(id).destination, first.string());
}

}  // namespace
}  // namespace velmora::testkit
