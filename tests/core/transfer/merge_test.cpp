#include "core/transfer/merge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/merge_journal.hpp"
#include "tests/core/transfer/download_test_fixture.hpp"
#include "tests/support/test_body.hpp"

extern char** environ;

namespace velmora::testkit {
namespace {

using ::testing::HasSubstr;

// How the kill tests' child ends when the task finished before its kill.
constexpr int child_ran_to_the_end = 3;

// A download whose three segments all arrived: "aaaa", "bbbbbb", "cc".
class MergeTest : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    download_ = add_download("/unused");
    download_.size = 12;
    download_.segments = {{.index = 0, .start = 0, .end = 3, .downloaded = 4, .complete = true},
                          {.index = 1, .start = 4, .end = 9, .downloaded = 6, .complete = true},
                          {.index = 2, .start = 10, .end = 11, .downloaded = 2, .complete = true}};
    ASSERT_TRUE(store_->save_download(download_).ok());
    for (std::uint32_t i = 0; i < 3; ++i) write_file(part(download_, i), parts_[i]);
  }

  // The merge of the stored record, as the task runs it.
  CoreResult<std::vector<std::uint64_t>> merge(
      std::function<void(std::string_view)> after_step = {}) {
    DownloadTask task = make_task(stored(download_.id), 3);
    task.after_merge_step = std::move(after_step);
    return merge_segments(task);
  }

  // Runs the whole task in a child process that is killed right after the
  // merge's `kill_at`-th step (counted from 1); false when the task ended
  // before that many steps. The child is this test binary started afresh
  // (MergeKillChild below), not a fork: this process runs threads (its test
  // server's), and a fork of it may not start threads of its own, which the
  // task does, under ThreadSanitizer.
  bool killed_after_step(int kill_at, std::optional<std::uint64_t> release_bytes = std::nullopt) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("VELMORA_MERGE_KILL_ROOT=" + root_.string());
    environment.push_back("VELMORA_MERGE_KILL_ID=" + uuid_text(download_.id));
    environment.push_back("VELMORA_MERGE_KILL_AT=" + std::to_string(kill_at));
    if (release_bytes) {
      environment.push_back("VELMORA_MERGE_KILL_RELEASE=" + std::to_string(*release_bytes));
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=MergeKillChild.DISABLED_RunsTheTaskUntilTheKill";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "the child could not be started: " << std::strerror(spawned);
      return false;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == child_ran_to_the_end)
        << "the child ended otherwise: status " << status;
    return false;
  }

  Download download_;
  const std::vector<std::string> parts_ = {"aaaa", "bbbbbb", "cc"};
};

// A SIGKILL after every step of the merge (and of the completion) in turn:
// each time, the next start finishes the same file from what is on disk,
// without a request, and leaves nothing behind. A file that was at the
// final name before the merge is never touched; the download takes the
// next free name.
TEST_F(MergeTest, AKillAfterAnyStepResumesToTheSameFile) {
  struct Case {
    const char* name;
    std::uint64_t release_bytes;  // parts wait for this many bytes before they go
    bool name_taken;
  };
  const std::vector<Case> cases = {
      {"each part released alone", 1, false},
      {"parts released together", 8, false},
      {"the final name is taken", 1, true},
  };
  for (const Case& c : cases) {
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE(std::string(c.name) + ", killed after step " + std::to_string(kill_at));
      std::filesystem::remove_all(destination());
      std::filesystem::remove_all(scratch_dir());
      for (std::uint32_t i = 0; i < 3; ++i) write_file(part(download_, i), parts_[i]);
      ASSERT_TRUE(store_->save_download(download_).ok());
      if (c.name_taken) write_file(final_path(download_), "the user's own file");
      const bool killed = killed_after_step(kill_at, c.release_bytes);
      if (killed) {
        DownloadTask again = make_task(stored(download_.id), 3);
        again.merge_release_bytes = c.release_bytes;
        ASSERT_TRUE(run_download_task(std::move(again)).ok()) << logs_.dump();
      }

      const Download row = stored(download_.id);
      EXPECT_EQ(row.status, DownloadStatus::Completed);
      EXPECT_EQ(row.filename, c.name_taken ? "file (1).bin" : "file.bin");
      EXPECT_EQ(read_file(destination() / row.filename), "aaaabbbbbbcc");
      if (c.name_taken) {
        EXPECT_EQ(read_file(final_path(download_)), "the user's own file");
      }
      EXPECT_EQ(server_.request_count(), 0u);
      EXPECT_FALSE(std::filesystem::exists(scratch_dir()));
      EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
      if (HasFailure() || !killed) break;
    }
  }
}

// A merge that fails once parts have left (here: the destination vanished
// under it) loses no byte: the journal says where they are, and the next
// start completes the file without fetching anything.
TEST_F(MergeTest, AFailedMergeLosesNothing) {
  bool removed = false;
  const auto merged = merge([&](std::string_view step) {
    if (step == "moved" && !removed) {
      removed = true;
      std::filesystem::rename(destination(), root_ / "away");
    }
  });
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error().kind, CoreErrorKind::IoError);
  std::filesystem::rename(root_ / "away", destination());

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 3)).ok()) << logs_.dump();
  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(MergeTest, AFileThatAppearsAtTheFinalNameDuringTheDownloadSurvives) {
  const Body body = Body::generated(3 * 1024 * 1024, 5);
  server_.serve("/grown.bin", {.body = body});
  Download download = add_download("/grown.bin", "grown.bin");
  write_file(destination() / "grown (1).bin", "taken too");
  DownloadTask task = make_task(download, 3);
  task.before_merge = [this] { write_file(destination() / "grown.bin", "saved meanwhile"); };
  drain_events();

  ASSERT_TRUE(run_download_task(std::move(task)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(destination() / "grown.bin"), "saved meanwhile");
  EXPECT_EQ(read_file(destination() / "grown (1).bin"), "taken too");
  EXPECT_EQ(file_sha256_hex(destination() / "grown (2).bin"), body.sha256_hex());
  const Download row = stored(download.id);
  EXPECT_EQ(row.filename, "grown (2).bin");
  EXPECT_EQ(row.status, DownloadStatus::Completed);
  // The new name is announced before the completion.
  bool announced = false;
  for (const CoreEvent& event : milestones()) {
    const auto* updated = std::get_if<events::DownloadUpdated>(&event);
    if (updated && updated->download.filename == "grown (2).bin") {
      announced = true;
      break;
    }
    const auto* status = std::get_if<events::DownloadStatusChanged>(&event);
    EXPECT_FALSE(status && status->status == DownloadStatus::Completed) << "completed first";
  }
  EXPECT_TRUE(announced);
}

// A volume too small fails at once with a text that says so and keeps what
// was downloaded: before the transfer when the size is known, before the
// merge otherwise.
TEST_F(MergeTest, AVolumeTooSmallFailsEarlyAndKeepsTheParts) {
  const auto tiny = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(5); };
  DownloadTask task = make_task(stored(download_.id), 3);
  task.free_space = tiny;
  const CoreStatus merged = run_download_task(std::move(task));

  ASSERT_FALSE(merged.ok());
  EXPECT_THAT(core_error_message(merged.error()), HasSubstr("Not enough free space for file.bin"));
  EXPECT_EQ(stored(download_.id).status, DownloadStatus::Failed);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_file(part(download_, i)), parts_[i]);
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));

  const Body body = Body::generated(3 * 1024 * 1024, 6);
  server_.serve("/big.bin", {.body = body});
  Download fresh = add_download("/big.bin", "big.bin");
  DownloadTask transfer = make_task(fresh, 4);
  transfer.free_space = [](const std::filesystem::path&) {
    return std::optional<std::uint64_t>(3 * 1024 * 1024);
  };
  const CoreStatus fetched = run_download_task(std::move(transfer));

  ASSERT_FALSE(fetched.ok());
  EXPECT_THAT(core_error_message(fetched.error()),
              HasSubstr("Not enough free space for big.bin: 5.2 MiB more needed"));
  EXPECT_EQ(stored(fresh.id).status, DownloadStatus::Failed);
  EXPECT_TRUE(gets("/big.bin").size() <= 1u) << "only the probe's ranged GET";
  EXPECT_EQ(stored(fresh.id).segments.size(), 4u);  // the plan stays for a resume
}

TEST(MergeJournalTest, TheLastWholeLineIsTheState) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<MergeJournalState> state;
  };
  const std::vector<Case> cases = {
      {"one line", "0 0 77\n", MergeJournalState{0, 0, 77}},
      {"later lines win", "0 0 77\n2 4096 77\n3 8192 77\n", MergeJournalState{3, 8192, 77}},
      {"a torn last line", "0 0 77\n2 4096 77\n3 81", MergeJournalState{2, 4096, 77}},
      {"zeros after a crash", std::string("1 10 5\n") + std::string(8, '\0'),
       MergeJournalState{1, 10, 5}},
      {"nothing whole", "0 0", std::nullopt},
      {"not numbers", "a b c\n", std::nullopt},
  };
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velmora-journal-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "j", std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(read_merge_journal(dir / "j"), c.state);
  }
  ASSERT_TRUE(append_merge_journal(dir / "j", {4, 9, 1}, true).ok());
  ASSERT_TRUE(append_merge_journal(dir / "j", {5, 12, 1}, false).ok());
  EXPECT_EQ(read_merge_journal(dir / "j"), (MergeJournalState{5, 12, 1}));
  std::filesystem::remove_all(dir);
}

TEST_F(MergeTest, PartsThatDoNotMatchTheirRangesLeaveTheFinalFileUntouched) {
  struct Case {
    const char* name;
    std::optional<std::string> middle;  // none: missing
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt,
       "Segment 1 temp file missing - download may be corrupted. Delete and restart."},
      {"short", "bbbbb", "Segment 1 temp file holds 5 bytes instead of 6"},
      {"long", "bbbbbbb", "Segment 1 temp file holds 7 bytes instead of 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(final_path(download_), "an older file");
    std::filesystem::remove(part(download_, 1));
    if (c.middle) write_file(part(download_, 1), *c.middle);

    const auto merged = merge();

    ASSERT_FALSE(merged.ok());
    EXPECT_THAT(core_error_message(merged.error()), HasSubstr(c.error));
    EXPECT_EQ(read_file(final_path(download_)), "an older file");
    EXPECT_EQ(read_file(part(download_, 0)), "aaaa");
  }
}

// The start of a download finds a "complete" segment whose part does not
// hold its range: it is fetched again instead of failing every merge.
TEST_F(MergeTest, AStartFetchesAgainACompleteSegmentWhosePartIsWrong) {
  server_.serve("/twelve", {.body = Body::text("aaaabbbbbbcc")});
  download_.url = server_.url("/twelve");
  ASSERT_TRUE(store_->save_download(download_).ok());
  write_file(part(download_, 1), "bb");

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 3)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  const auto requests = server_.requests_to("/twelve");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=6-9");
}

// A part the merge has still to append vanished (not by the engine): the
// merge cannot finish, so the parts it took are fetched again.
TEST_F(MergeTest, AMergeWhosePartVanishedFetchesWhatItLacks) {
  server_.serve("/twelve", {.body = Body::text("aaaabbbbbbcc")});
  download_.url = server_.url("/twelve");
  ASSERT_TRUE(store_->save_download(download_).ok());
  // Steps: journal, moved, appended, released.
  ASSERT_TRUE(killed_after_step(4, 1));
  std::filesystem::remove(part(download_, 2));

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 3)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  EXPECT_EQ(stored(download_.id).status, DownloadStatus::Completed);
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
}

TEST_F(MergeTest, ASingleOpenEndedSegmentGivesTheDownloadItsSize) {
  download_.size.reset();
  download_.segments = {
      {.index = 0, .start = 0, .end = unknown_segment_end, .downloaded = 0, .complete = true}};
  ASSERT_TRUE(store_->save_download(download_).ok());
  write_file(part(download_, 0), "0123456789");

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 1)).ok()) << logs_.dump();

  const Download row = stored(download_.id);
  EXPECT_EQ(row.size, 10u);
  EXPECT_EQ(row.downloaded, 10u);
  EXPECT_EQ(row.segments.at(0).end, 9u);
  EXPECT_TRUE(logs_.contains("Final download size determined: 10 bytes"));
}

// A leftover merged file from a crashed merge can be a second name of part
// 0 that took appended bytes: the next start cuts the part back to its
// range and merges again, without fetching anything.
TEST_F(MergeTest, ALeftoverMergedFileThatIsAPartIsCutBack) {
  std::filesystem::create_directories(destination());
  std::filesystem::create_hard_link(part(download_, 0), merge_file_path(download_));
  std::ofstream(merge_file_path(download_), std::ios::binary | std::ios::app) << "bbb";

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 3)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(MergeTest, PartsOfUnevenLengthsLandInTheirPlaces) {
  std::string whole;
  download_.segments.clear();
  for (std::uint32_t i = 0; i < 23; ++i) {
    const std::string bytes(1 + (i * 7919) % 5000, static_cast<char>('A' + i));
    download_.segments.push_back({.index = i,
                                  .start = whole.size(),
                                  .end = whole.size() + bytes.size() - 1,
                                  .downloaded = bytes.size(),
                                  .complete = true});
    write_file(part(download_, i), bytes);
    whole += bytes;
  }
  download_.size = whole.size();
  ASSERT_TRUE(store_->save_download(download_).ok());
  const auto merged = merge();

  ASSERT_TRUE(merged.ok()) << logs_.dump();
  EXPECT_EQ(merged.value().size(), 23u);
  EXPECT_EQ(read_file(final_path(download_)), whole);
}

// One part is the whole file: it is given the final name instead of being
// copied, and its own name goes so that nothing written to a part later can
// reach the finished file.
class SinglePartMergeTest : public MergeTest {
 protected:
  void SetUp() override {
    MergeTest::SetUp();
    for (std::uint32_t i = 1; i < 3; ++i) std::filesystem::remove(part(download_, i));
    download_.size = 4;
    download_.segments.resize(1);
    ASSERT_TRUE(store_->save_download(download_).ok());
  }
};

TEST_F(SinglePartMergeTest, ThePartBecomesTheFinalFile) {
  const auto inode = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto part_inode = inode(part(download_, 0));

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 1)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaa");
  EXPECT_EQ(inode(final_path(download_)), part_inode);  // no copy was made
  EXPECT_FALSE(std::filesystem::exists(part(download_, 0)));
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
}

TEST_F(SinglePartMergeTest, AKillAfterAnyStepLosesNothingAndReplacesNothing) {
  for (const bool name_taken : {false, true}) {
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE(std::string(name_taken ? "name taken" : "name free") + ", killed after step " +
                   std::to_string(kill_at));
      std::filesystem::remove_all(destination());
      std::filesystem::remove_all(scratch_dir());
      write_file(part(download_, 0), "aaaa");
      ASSERT_TRUE(store_->save_download(download_).ok());
      if (name_taken) write_file(final_path(download_), "an older file");

      const bool killed = killed_after_step(kill_at);
      if (killed) {
        ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 1)).ok()) << logs_.dump();
      }

      const Download row = stored(download_.id);
      EXPECT_EQ(row.status, DownloadStatus::Completed);
      EXPECT_EQ(read_file(destination() / row.filename), "aaaa");
      if (name_taken) {
        EXPECT_EQ(read_file(final_path(download_)), "an older file");
      }
      EXPECT_EQ(server_.request_count(), 0u);
      EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
      EXPECT_FALSE(std::filesystem::exists(scratch_dir()));
      if (HasFailure() || !killed) break;
    }
  }
}

// A crash after the rename but before the part's name went: the final name
// and the part are one file. The next merge must still end with one name.
TEST_F(SinglePartMergeTest, AFinalFileThatIsAlreadyThePartIsMergedAgainCleanly) {
  std::filesystem::create_directories(destination());
  std::filesystem::create_hard_link(part(download_, 0), final_path(download_));

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 1)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaa");
  EXPECT_EQ(stored(download_.id).filename, "file.bin");
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download_)));
  EXPECT_FALSE(std::filesystem::exists(part(download_, 0)));
}

// The child process of the kill tests above, started by them as a new
// process of this binary with the sandbox to work in; never run otherwise.
// It runs the stored download's task and kills itself after the merge step
// it was told, or exits with child_ran_to_the_end.
using MergeKillChild = DownloadFixture;

TEST_F(MergeKillChild, DISABLED_RunsTheTaskUntilTheKill) {
  const char* root = std::getenv("VELMORA_MERGE_KILL_ROOT");
  const char* id_text = std::getenv("VELMORA_MERGE_KILL_ID");
  const char* at_text = std::getenv("VELMORA_MERGE_KILL_AT");
  if (root == nullptr || id_text == nullptr || at_text == nullptr) GTEST_SKIP();
  // The parent's sandbox, not the one this fixture made.
  std::filesystem::remove_all(root_);
  root_ = root;
  PersistenceOptions options;
  options.pool.on_open = [](SQLite::Database& db) { db.exec("PRAGMA synchronous = OFF"); };
  auto own = Persistence::open(root_ / "data", nullptr, options);
  const auto id = parse_uuid(id_text);
  if (!own.ok() || !id) ::_exit(4);
  store_ = std::move(own).value();

  DownloadTask task = make_task(stored(*id), 3);
  if (const char* release = std::getenv("VELMORA_MERGE_KILL_RELEASE")) {
    task.merge_release_bytes = std::strtoull(release, nullptr, 10);
  }
  const int kill_at = std::atoi(at_text);
  int steps = 0;
  task.after_merge_step = [&steps, kill_at](std::string_view) {
    if (++steps == kill_at) ::raise(SIGKILL);
  };
  (void)run_download_task(std::move(task));
  ::_exit(child_ran_to_the_end);
}

}  // namespace
}  // namespace velmora::testkit
