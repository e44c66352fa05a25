/*
 * Checks the commands that act on the desktop: opening folders and files, deleting a file, running
 * post actions and asking the page for its download dialog. Most of them end in a started program,
 * so the tests call wait_started() for the recorded argument lists and compare them whole, which
 * also shows which calls started nothing. The last test uses the shell instead and reads the
 * events it emitted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;

class SystemCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    // Two levels deep, so that the folder above the file and the folder above that can be told
    // apart.
    folder_ = root_ / "a" / "b";
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "f.zip") << "zip";
  }
  std::filesystem::path folder_;
};

TEST_F(SystemCommands, ShowInFolderOpensTheFolderAboveTheItem) {
  const std::string a = (root_ / "a").string();
  EXPECT_EQ(ok("show_in_folder", {{"path", (folder_ / "f.zip").string()}}), json(nullptr));
  EXPECT_EQ(ok("show_in_folder", {{"path", (folder_ / "missing.zip").string()}}), json(nullptr));
  EXPECT_EQ(ok("show_in_folder", {{"path", folder_.string()}}), json(nullptr));
  // The root has no folder above it, so this call succeeds without starting a program.
  EXPECT_EQ(ok("show_in_folder", {{"path", "/"}}), json(nullptr));
  // Here the folder that should hold the file is missing too, which is refused, whereas
  // missing.zip above lies in a folder that exists.
  const std::string nowhere = (root_ / "none" / "x" / "f.zip").string();
  EXPECT_EQ(error("show_in_folder", {{"path", nowhere}}), "Path does not exist: " + nowhere);

  auto runs = wait_started(3);
  std::sort(runs.begin(), runs.end());
  // Four calls succeed but only three programs start. The file f.zip opens b and the folder b
  // opens a, which leaves the second a for missing.zip.
  std::vector<Argv> expected{{"xdg-open", folder_.string()}, {"xdg-open", a}, {"xdg-open", a}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(runs, expected);
}

TEST_F(SystemCommands, OpenFolderCreatesMissingFoldersAndOpenFileTakesThePathAsItIs) {
  // The name looks like a file's, yet a folder is created: the ending is not used to decide.
  const auto created = root_ / "new" / "looks.zip";
  EXPECT_EQ(ok("open_folder", {{"path", created.string()}}), json(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(created));
  // For an existing file, the folder that holds it is opened.
  EXPECT_EQ(ok("open_folder", {{"path", (folder_ / "f.zip").string()}}), json(nullptr));
  // The path is passed on without being made absolute or checked for existence.
  EXPECT_EQ(ok("open_file", {{"path", "relative/missing file.txt"}}), json(nullptr));

  // A plain file stands where a folder is needed, so creating the folder fails and no program is
  // started for it.
  std::ofstream(root_ / "blocker") << "x";
  const std::string under_file = (root_ / "blocker" / "sub").string();
  EXPECT_EQ(error("open_folder", {{"path", under_file}}),
            "Failed to create directory: Not a directory (os error 20)");

  // The children run detached: their records may come in any order.
  auto runs = wait_started(3);
  std::sort(runs.begin(), runs.end());
  std::vector<Argv> expected{{"xdg-open", created.string()},
                             {"xdg-open", folder_.string()},
                             {"xdg-open", "relative/missing file.txt"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(runs, expected);
}

TEST_F(SystemCommands, DeleteFileOnlyAndFileExists) {
  const auto file = folder_ / "f.zip";
  EXPECT_EQ(ok("file_exists", {{"path", file.string()}}), true);
  // The check follows links, so a link whose target is missing counts as not existing.
  std::filesystem::create_symlink(root_ / "nothing", root_ / "dangling");
  EXPECT_EQ(ok("file_exists", {{"path", (root_ / "dangling").string()}}), false);

  EXPECT_EQ(ok("delete_file_only", {{"path", file.string()}}), json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Deleting a file that is already gone succeeds, but a folder is refused and left in place.
  EXPECT_EQ(ok("delete_file_only", {{"path", file.string()}}), json(nullptr));
  EXPECT_EQ(error("delete_file_only", {{"path", folder_.string()}}),
            "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
}

TEST_F(SystemCommands, PostActionsStartTheirProgramsOrRefuse) {
  // These two succeed without starting anything, so only the four later actions appear among the
  // runs.
  EXPECT_EQ(ok("execute_post_action", {{"action", "none"}}), json(nullptr));
  EXPECT_EQ(ok("execute_post_action", {{"action", "notify"}}), json(nullptr));
  // Action names are matched by case: "Sleep" is unknown while "sleep" works.
  EXPECT_EQ(error("execute_post_action", {{"action", "Sleep"}}), "Unknown action: Sleep");
  EXPECT_EQ(error("execute_post_action", {{"action", "run_command"}}), "No command provided");
  EXPECT_EQ(ok("execute_post_action", {{"action", "sleep"}}), json(nullptr));
  EXPECT_EQ(ok("execute_post_action", {{"action", "hibernate"}}), json(nullptr));
  EXPECT_EQ(ok("execute_post_action", {{"action", "shutdown"}}), json(nullptr));
  // The quotes and the redirection have to reach sh as one argument, so that the shell interprets
  // them and not the command.
  EXPECT_EQ(ok("execute_post_action", {{"action", "run_command"}, {"command", "echo 'a b' > x"}}),
            json(nullptr));

  auto runs = wait_started(4);
  ASSERT_EQ(runs.size(), 4u);
  // Sorting fixes the positions: "sh" comes before "shutdown", and of the two systemctl runs
  // "hibernate" comes before "suspend".
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs[0], (Argv{"sh", "-c", "echo 'a b' > x"}));
  EXPECT_EQ(runs[1], (Argv{"shutdown", "-h", "now"}));
  EXPECT_EQ(runs[2], (Argv{"systemctl", "hibernate"}));
  EXPECT_EQ(runs[3], (Argv{"systemctl", "suspend"}));
}

TEST_F(SystemCommands, AProgramThatCannotStartAnswersTheSystemText) {
  // The program is removed and PATH is narrowed to this one folder. With the usual PATH the
  // machine's own systemctl could be found, and the test would really suspend it.
  std::filesystem::remove(root_ / "bin" / "systemctl");
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  // The failed start has to come back in the command's answer instead of being lost with the
  // detached child.
  EXPECT_EQ(error("execute_post_action", {{"action", "sleep"}}),
            "Failed to sleep: No such file or directory (os error 2)");
  EXPECT_EQ(error("execute_post_action", {{"action", "hibernate"}}),
            "Failed to hibernate: No such file or directory (os error 2)");
}

TEST_F(SystemCommands, ShowAddDownloadPopupAsksThePageThroughTheShell) {
  // No AppState has been handed to the shell yet, so the command fails before it can emit
  // anything.
  EXPECT_EQ(error("show_add_download_popup"),
            "state not managed for field `state` on command `show_add_download_popup`. You must "
            "call `.manage()` before using this command");
  shell_->manage(std::make_shared<AppState>(AppState{data_dir(), nullptr}));
  EXPECT_EQ(ok("show_add_download_popup"), json(nullptr));
  EXPECT_EQ(ok("show_add_download_popup", {{"url", "https://a.test/f.zip"}}), json(nullptr));
  const auto emitted = shell_->emitted();
  // One event for each successful call and none for the refused one; without a url the payload is
  // null, otherwise it is the url's text.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].event, "show-new-download-dialog");
  EXPECT_TRUE(emitted[0].payload.is_null());
  EXPECT_EQ(emitted[1].payload, "https://a.test/f.zip");

  // With no window labels left there is no page to ask, so the command reports an error.
  shell_->set_labels({});
  EXPECT_EQ(error("show_add_download_popup"), "No windows available");
}

}  // namespace
}  // namespace velmora::testkit
