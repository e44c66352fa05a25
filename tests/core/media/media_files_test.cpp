// The file side of a streaming download: segment and remux names, and the
// join of the segment files.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/media/media_fetch.hpp"
#include "core/media/media_join.hpp"
#include "core/media/media_remux.hpp"
#include "core/media/media_scratch.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

TEST(MediaFileNames, SegmentRemuxAndPauseTexts) {
  EXPECT_EQ(segment_file_name(0), "seg_000000.ts");
  // Six digits is a minimum width, not a limit: index 1,000,000 takes seven digits and loses none.
  EXPECT_EQ(segment_file_name(1'000'000), "seg_1000000.ts");
  EXPECT_EQ(segment_part_path("/d/seg_000003.ts"), "/d/seg_000003.ts.part");

  struct Case {
    const char* output;
    const char* mp4;
  };
  // Only the last extension is swapped, so a.b.ts keeps its a.b, and a name without one gains
  // .mp4. The dot that opens .hidden does not start an extension, so that name is extended rather
  // than replaced.
  for (const Case& c : {Case{"/d/Show.ts", "/d/Show.mp4"}, Case{"/d/Show.mp4", "/d/Show.mp4"},
                        Case{"/d/Show", "/d/Show.mp4"}, Case{"/d/.hidden", "/d/.hidden.mp4"},
                        Case{"/d/a.b.ts", "/d/a.b.mp4"}}) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(mp4_path_for(c.output), c.mp4);
  }
  EXPECT_EQ(remux_input_format(MediaProtocol::hls), std::string("mpegts"));
  EXPECT_EQ(remux_input_format(MediaProtocol::dash), std::string("mp4"));

  // A whole second switches the unit: 500 ms stays in milliseconds, 1000 ms reads as 1s.
  EXPECT_EQ(retry_pause_text(std::chrono::milliseconds(500)), "500ms");
  EXPECT_EQ(retry_pause_text(std::chrono::milliseconds(1000)), "1s");
}

class MediaJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a mutable string and
    // root_ can be set only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-join-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed deletion from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::filesystem::path root_;
};

TEST_F(MediaJoinTest, JoinsInIndexOrderOverAnyEarlierOutput) {
  const std::filesystem::path scratch = root_ / "scratch";
  auto folder = ScratchFolder::open(scratch);
  ASSERT_TRUE(folder.ok()) << core_error_message(folder.error());
  write_file(scratch / "seg_000000.ts", "first-");
  write_file(scratch / "seg_000001.ts", "");
  write_file(scratch / "seg_000002.ts", Body::generated(3 << 20).bytes());
  // The earlier output is 10 MiB, longer than the new result of about 3 MiB, so a join that wrote
  // over it without truncating would leave a tail of x and fail the content check.
  write_file(scratch / kJoinedStreamName, std::string(10 << 20, 'x'));

  auto joined = join_segment_files(*folder, 3);
  ASSERT_TRUE(joined.ok()) << core_error_message(joined.error());
  // Six bytes of "first-", nothing from the empty segment, then 3 MiB: 6 + 3145728 = 3145734.
  EXPECT_EQ(*joined, 6u + (3u << 20));
  EXPECT_EQ(read_file(scratch / kJoinedStreamName), "first-" + Body::generated(3 << 20).bytes());
}

TEST_F(MediaJoinTest, AnUnreadableSegmentIsNamedZeroBased) {
  auto folder = ScratchFolder::open(root_ / "scratch");
  ASSERT_TRUE(folder.ok());
  write_file(root_ / "scratch" / "seg_000000.ts", "first-");
  // Two segments are asked for but only index 0 is on disk, so the join fails at index 1, after
  // the first segment has already reached the output.
  auto joined = join_segment_files(*folder, 2);
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(core_error_message(joined.error()),
            "IO error: Failed to read segment 1: No such file or directory");
  EXPECT_EQ(read_file(root_ / "scratch" / kJoinedStreamName), "first-");
}

// Whatever stands at a name in the scratch folder, a link to a file outside
// above all, is replaced rather than written through; a scratch folder that
// is itself a link is refused.
TEST_F(MediaJoinTest, NothingPlantedInOrAtTheScratchFolderIsFollowed) {
  const std::filesystem::path outside = root_ / "outside";
  std::filesystem::create_directories(outside);
  const std::filesystem::path scratch = root_ / "scratch";
  auto folder = ScratchFolder::open(scratch);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(std::filesystem::status(scratch).permissions(), std::filesystem::perms::owner_all);
  write_file(scratch / "seg_000000.ts", "segment");
  // Both links dangle, since the outside folder is empty. An ordinary open for writing would
  // create the target there, which the is_empty check would catch.
  for (const char* name : {kJoinedStreamName, kRemuxOutputName}) {
    std::filesystem::create_symlink(outside / name, scratch / name);
  }

  ASSERT_TRUE(join_segment_files(*folder, 1).ok());
  ASSERT_TRUE(folder->create_fresh(kRemuxOutputName).ok());
  EXPECT_EQ(read_file(scratch / kJoinedStreamName), "segment");
  EXPECT_FALSE(std::filesystem::is_symlink(scratch / kRemuxOutputName));
  EXPECT_TRUE(std::filesystem::is_empty(outside));

  // The target is an existing folder, so the open cannot fail merely because nothing is there.
  std::filesystem::create_directory_symlink(outside, root_ / "linked");
  auto linked = ScratchFolder::open(root_ / "linked");
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(core_error_message(linked.error()).find("not a private folder"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testkit
