#include "core/transfer/merge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/runtime/log.hpp"
#include "tests/core/transfer/download_test_fixture.hpp"

namespace velmora::testkit {
namespace {

using ::testing::HasSubstr;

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

  Download download_;
  const std::vector<std::string> parts_ = {"aaaa", "bbbbbb", "cc"};
};

// A crash in the middle of the merge (here: the process killed right after
// the second part was copied) loses nothing; the next start merges again.
TEST_F(MergeTest, ACrashMidMergeLeavesThePartsAndTheOldFileForTheNextStart) {
  write_file(final_path(download_), "an older file");
  log::logger(download_task_log_target);  // created before the fork, not in the child
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MergeHooks crash;
    crash.after_part_copied = [](std::uint32_t index) {
      if (index == 1) ::raise(SIGKILL);
    };
    (void)merge_segments(download_, scratch_dir(), crash);
    ::_exit(3);  // not reached when the crash happens
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(read_file(final_path(download_)), "an older file");
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_file(part(download_, i)), parts_[i]);

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 3)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  EXPECT_TRUE(logs_.contains("All segments already complete, skipping to merge"));
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(scratch_dir()));
  EXPECT_FALSE(std::filesystem::exists(merge_temp_path(final_path(download_))));
  EXPECT_EQ(stored(download_.id).status, DownloadStatus::Completed);
}

TEST_F(MergeTest, AFailedCopyKeepsEveryPart) {
  MergeHooks full_disk;  // the final file is gone before the merge can finish
  full_disk.after_part_copied = [this](std::uint32_t) {
    std::filesystem::remove_all(destination());
  };

  const auto merged = merge_segments(download_, scratch_dir(), full_disk);

  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error().kind, CoreErrorKind::IoError);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_file(part(download_, i)), parts_[i]);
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

    const auto merged = merge_segments(download_, scratch_dir());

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

// A leftover sibling from a crashed merge can be a second name of a part;
// the next merge must not write through it into the part.
TEST_F(MergeTest, ALeftoverSiblingThatIsAPartIsNeverWrittenThrough) {
  std::filesystem::create_directories(destination());
  std::filesystem::create_hard_link(part(download_, 0), merge_temp_path(final_path(download_)));

  ASSERT_TRUE(merge_segments(download_, scratch_dir()).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaabbbbbbcc");
  EXPECT_EQ(read_file(part(download_, 0)), "aaaa");
  EXPECT_FALSE(std::filesystem::exists(merge_temp_path(final_path(download_))));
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
  const auto merged = merge_segments(download_, scratch_dir());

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

  ASSERT_TRUE(merge_segments(download_, scratch_dir()).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaa");
  EXPECT_EQ(inode(final_path(download_)), part_inode);  // no copy was made
  EXPECT_FALSE(std::filesystem::exists(part(download_, 0)));
  EXPECT_FALSE(std::filesystem::exists(merge_temp_path(final_path(download_))));
}

TEST_F(SinglePartMergeTest, ACrashBetweenLinkAndRenameLosesNothing) {
  write_file(final_path(download_), "an older file");
  log::logger(download_task_log_target);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MergeHooks crash;
    crash.after_part_copied = [](std::uint32_t) { ::raise(SIGKILL); };
    (void)merge_segments(download_, scratch_dir(), crash);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(read_file(final_path(download_)), "an older file");
  EXPECT_EQ(read_file(part(download_, 0)), "aaaa");

  ASSERT_TRUE(run_download_task(make_task(stored(download_.id), 1)).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaa");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(merge_temp_path(final_path(download_))));
  EXPECT_FALSE(std::filesystem::exists(scratch_dir()));
  EXPECT_EQ(stored(download_.id).status, DownloadStatus::Completed);
}

// A crash after the rename but before the part's name went: the final name
// and the part are one file. The next merge must still end with one name.
TEST_F(SinglePartMergeTest, AFinalFileThatIsAlreadyThePartIsMergedAgainCleanly) {
  std::filesystem::create_directories(destination());
  std::filesystem::create_hard_link(part(download_, 0), final_path(download_));

  ASSERT_TRUE(merge_segments(download_, scratch_dir()).ok()) << logs_.dump();

  EXPECT_EQ(read_file(final_path(download_)), "aaaa");
  EXPECT_FALSE(std::filesystem::exists(merge_temp_path(final_path(download_))));
  EXPECT_FALSE(std::filesystem::exists(part(download_, 0)));
}

}  // namespace
}  // namespace velmora::testkit
