/*
 * Checks how an update replaces the program file and how it can be taken back. install_executable
 * unpacks a gzipped package, has a VersionProbe ask the new program for its version, and swaps it
 * in, leaving the old file and a .trial file beside it. On later starts begin_trial_start and
 * end_trial settle whether the update stays. Small shell scripts play the program, and the tests
 * compare the folder's file names as well as the contents.
 */
#include "apps/desktop/update/update_install.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/apps/desktop/update/update_test_files.hpp"

namespace velmora {
namespace {

using testkit::folder_names;
using testkit::read_file;
using testkit::version_script;
using testkit::write_file;

// Starts the program for real, so the install tests cover the probe as well.
const VersionProbe real_probe = [](const std::filesystem::path& program) {
  return probe_program_version(program, std::chrono::seconds(20));
};

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // TempFolder leaves its path empty when mkdtemp fails; bin_ would then be a plain "bin" in the
    // working directory.
    ASSERT_FALSE(folder_.path().empty());
    std::filesystem::create_directories(bin_);
    write_file(executable_, old_program_);
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
  }

  testkit::TempFolder folder_;
  std::filesystem::path bin_ = folder_.path() / "bin";
  std::filesystem::path executable_ = bin_ / "velmora-downloader";
  std::string old_program_ = version_script("1.0.0");
};

TEST_F(UpdateInstall, SwapsInTheNewFileAndKeepsTheOldOne) {
  // An .old file from an earlier update is already there, and the install must replace it with the
  // 1.0.0 program.
  write_file(previous_executable(executable_), "an older .old");
  const std::string new_program = version_script("1.0.1");
  // The package is made in the parent folder, not in bin_, so it cannot disturb the listing of
  // bin_ below.
  const auto installed = install_executable(
      executable_, testkit::gzipped(folder_.path(), new_program), "1.0.1", real_probe);
  ASSERT_TRUE(installed.ok()) << installed.error();

  EXPECT_EQ(read_file(executable_), new_program);
  struct stat status {};
  ASSERT_EQ(::stat(executable_.c_str(), &status), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may be set.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(previous_executable(executable_)), old_program_);
  // No temporary file is left beside them.
  EXPECT_EQ(folder_names(bin_),
            (std::vector<std::string>{"velmora-downloader", "velmora-downloader.old",
                                      "velmora-downloader.trial"}));
}

TEST_F(UpdateInstall, FailuresLeaveTheProgramAlone) {
  struct Case {
    const char* name;
    std::string package;
    const char* error_part;
  };
  // The first three packages unpack and fail when the program is run; the last two fail at
  // unpacking. The script that exits with 3 still prints 1.0.1, so the right text alone is not
  // enough. "\x7f" stands apart from "ELF" because the E would otherwise be read as another hex
  // digit.
  const Case cases[] = {
      {"--version fails", testkit::gzipped(folder_.path(), version_script("1.0.1", 3)),
       "failed to answer --version"},
      {"--version names another version", testkit::gzipped(folder_.path(), version_script("1.0.2")),
       "answers version 1.0.2, not 1.0.1"},
      {"not a program",
       testkit::gzipped(folder_.path(),
                        "\x7f"
                        "ELF garbage"),
       "Cannot run"},
      {"not gzip", "plain bytes", "not a gzip file"},
      {"truncated gzip", testkit::gzipped(folder_.path(), version_script("1.0.1")).substr(0, 20),
       "not a gzip file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = install_executable(executable_, c.package, "1.0.1", real_probe);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(read_file(executable_), old_program_);
    // Neither .old nor .trial may appear after a failure. The cases share one folder, so each also
    // starts from what the one before left.
    EXPECT_EQ(folder_names(bin_), std::vector<std::string>{"velmora-downloader"});
  }
}

// Root ignores mode bits: the install runs as "nobody" in a child process
// (or as the user, when the tests do not run as root).
TEST_F(UpdateInstall, AnUnwritableFolderFailsWithAClearText) {
  const auto package = testkit::gzipped(folder_.path(), version_script("1.0.1"));
  // mkdtemp opens the folder to its owner alone, so without this "nobody" could not even reach
  // bin_, and the install would fail for another reason.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(bin_, std::filesystem::perms(0555));
  const pid_t child = ::fork();
  // The child leaves through _exit, so it runs neither the fixture's destructors, which would
  // delete the folder under the parent, nor the rest of the test run.
  if (child == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Exit code 99 tells a failed switch from a failed check, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const auto installed = install_executable(executable_, package, "1.0.1", real_probe);
    ::_exit(!installed.ok() &&
                    installed.error().find("Cannot write the update into " + bin_.string()) == 0
                ? 0
                : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  // TempFolder's destructor restores access to its own folder only, so bin_ must be writable again
  // for its content to be removed.
  std::filesystem::permissions(bin_, std::filesystem::perms(0755));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(executable_), old_program_);
  EXPECT_EQ(folder_names(bin_), std::vector<std::string>{"velmora-downloader"});
}

// A start that reaches the page keeps the update; a start that finds the
// trial of one that never got there brings the old program back.
TEST_F(UpdateInstall, TheTrialKeepsOrRestores) {
  const std::string new_program = version_script("1.0.1");
  const auto package = testkit::gzipped(folder_.path(), new_program);

  ASSERT_TRUE(install_executable(executable_, package, "1.0.1", real_probe).ok());
  EXPECT_EQ(begin_trial_start(executable_), TrialStart::on_trial);
  // No end_trial came in between, so this start finds the trial still open and restores 1.0.0. The
  // next start finds no trial at all.
  EXPECT_EQ(begin_trial_start(executable_), TrialStart::rolled_back);
  EXPECT_EQ(read_file(executable_), old_program_);
  EXPECT_EQ(folder_names(bin_), std::vector<std::string>{"velmora-downloader"});
  EXPECT_EQ(begin_trial_start(executable_), TrialStart::none);

  ASSERT_TRUE(install_executable(executable_, package, "1.0.1", real_probe).ok());
  EXPECT_EQ(begin_trial_start(executable_), TrialStart::on_trial);
  end_trial(executable_);
  EXPECT_EQ(begin_trial_start(executable_), TrialStart::none);
  EXPECT_EQ(read_file(executable_), new_program);
  // Ending the trial does not remove the old program.
  EXPECT_EQ(read_file(previous_executable(executable_)), old_program_);
}

TEST(VersionProbe, ReadsTheLastWordOfTheFirstLine) {
  testkit::TempFolder folder;
  const auto program = folder.path() / "program";
  // The script's printf turns each \n into a line break, so the answer has two lines and "more"
  // must be ignored.
  write_file(program, "#!/bin/sh\nprintf 'Velmora Downloader 1.0.1\\nmore\\n'\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const auto answered = probe_program_version(program, std::chrono::seconds(20));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(*answered, "1.0.1");

  // Rewriting the file keeps its 0755 mode. With exec, sleep takes the shell's place, so there is
  // one process to stop and not a shell with a child.
  write_file(program, "#!/bin/sh\nexec sleep 30\n");
  const auto stalled = probe_program_version(program, std::chrono::milliseconds(300));
  ASSERT_FALSE(stalled.ok());
  EXPECT_NE(stalled.error().find("in time"), std::string::npos);
}

}  // namespace
}  // namespace velmora
