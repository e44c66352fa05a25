/*
 * These tests pin down where the temporary parts of a download are kept: a custom directory, the
 * temp directory under the application data, or a cache directory beside the destination. The
 * choice is tested with a fake free-space query, so its cases need neither real directories nor a
 * full disk. The candidate list is tested on its own, together with the path comparison that keeps
 * a directory from being listed twice.
 */
#include "core/store/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "store_test_fixture.hpp"

namespace velmora {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

const std::filesystem::path destination = "/home/u/Downloads";
const std::filesystem::path data_dir = "/home/u/.local/share/velmora";
const std::filesystem::path app_temp = "/home/u/.local/share/velmora/temp";
const std::filesystem::path dest_cache = "/home/u/Downloads/.velmora-downloader-cache";

// Builds a query that gives a fixed answer, where nullopt means that the free space can't be
// determined. It also checks that the question is about the data directory's volume, not the
// destination's. The value is captured by copy because the query runs after this function has
// returned.
FreeSpaceQuery free_space(std::optional<std::uint64_t> bytes) {
  return [bytes](const std::filesystem::path& path) {
    EXPECT_EQ(path, data_dir);
    return bytes;
  };
}

TEST(ChooseScratchDir, FollowsTheModeAndTheFreeSpace) {
  struct Case {
    const char* name;
    TempStorageSettings storage;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> free;
    std::filesystem::path expected;
  };
  // Exact mode names decide without regard to free space: "appdata" keeps 100 GiB in the temp
  // directory with 0 bytes free. Any other spelling is automatic. There a 10 GiB download needs 11
  // GiB: one byte less sends it to the destination cache, exactly 11 GiB is enough. An unknown
  // size or unknown free space selects the temp directory. Near the top of the range the need
  // stops at the largest value, since a wrapped sum would look small and seem to fit.
  const Case cases[] = {
      {"custom with path", {"custom", "/scratch/x/"}, 1, 0, "/scratch/x/"},
      {"custom without path", {"custom", std::nullopt}, 1, 0, app_temp},
      {"custom with empty path", {"custom", ""}, 1, 0, app_temp},
      {"appdata", {"appdata", "/scratch"}, 100 * GiB, 0, app_temp},
      {"destination", {"destination", std::nullopt}, std::nullopt, u64_max, dest_cache},
      {"Custom is automatic", {"Custom", "/scratch"}, std::nullopt, 0, app_temp},
      {"AppData is automatic", {"AppData", std::nullopt}, 10 * GiB, 5 * GiB, dest_cache},
      {"auto, size unknown, full disk", {"auto", std::nullopt}, std::nullopt, 0, app_temp},
      {"auto, 5 GiB free of 11 needed", {"auto", std::nullopt}, 10 * GiB, 5 * GiB, dest_cache},
      {"auto, one byte short", {"auto", std::nullopt}, 10 * GiB, 11 * GiB - 1, dest_cache},
      {"auto, exactly enough", {"auto", std::nullopt}, 10 * GiB, 11 * GiB, app_temp},
      {"auto, 12 GiB free", {"auto", std::nullopt}, 10 * GiB, 12 * GiB, app_temp},
      {"auto, free space unknown", {"auto", std::nullopt}, 10 * GiB, std::nullopt, app_temp},
      {"unknown mode", {"", std::nullopt}, 10 * GiB, 5 * GiB, dest_cache},
      {"need saturates", {"auto", std::nullopt}, u64_max - GiB + 1, u64_max - 1, dest_cache},
      {"need saturates, all free", {"auto", std::nullopt}, u64_max - 5, u64_max, app_temp},
      {"largest size", {"auto", std::nullopt}, u64_max, u64_max, app_temp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_scratch_dir(c.storage, destination, data_dir, c.size, free_space(c.free)),
              c.expected);
  }
}

TEST(ChooseScratchDir, MissingDataDirectoryFallsBackToItsTemp) {
  testing_store::TempDir dir;
  const auto missing = dir.path() / "not-there";
  EXPECT_FALSE(volume_free_space(missing).has_value());
  // The explicit length 6 keeps the NUL and the x in the path. Handed on as a C string it would
  // end at "/tmp" and report the space of a different directory.
  EXPECT_FALSE(volume_free_space(std::string("/tmp\0x", 6)).has_value());
  EXPECT_TRUE(volume_free_space(dir.path()).has_value());
  // The real query has no answer for a missing directory, and no answer means the temp directory,
  // even though that doesn't exist yet either.
  EXPECT_EQ(choose_scratch_dir({"auto", std::nullopt}, destination, missing, 1, volume_free_space),
            missing / "temp");
}

TEST(ScratchDirCandidates, ListsEachDirectoryOnce) {
  struct Case {
    const char* name;
    TempStorageSettings storage;
    std::vector<std::filesystem::path> expected;
  };
  // The order is fixed: destination cache, temp directory, then the custom path. The custom path
  // is listed in any mode, unless it is unset, empty or another spelling of a directory already
  // there. A parent of the temp directory is a different directory and stays in the list.
  const Case cases[] = {
      {"no custom path", {"custom", std::nullopt}, {dest_cache, app_temp}},
      {"empty custom path", {"auto", ""}, {dest_cache, app_temp}},
      {"custom equals temp", {"custom", app_temp.string()}, {dest_cache, app_temp}},
      {"custom with trailing separator",
       {"custom", app_temp.string() + "/"},
       {dest_cache, app_temp}},
      {"custom with doubled separators and dots",
       {"auto", "/home/u//.local/./share/velmora/temp/."},
       {dest_cache, app_temp}},
      {"another custom path, any mode",
       {"destination", "/scratch"},
       {dest_cache, app_temp, "/scratch"}},
      {"custom path above temp", {"custom", data_dir.string()}, {dest_cache, app_temp, data_dir}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scratch_dir_candidates(c.storage, destination, data_dir), c.expected);
  }
}

// The comparison works on the text alone, so the paths need not exist. Repeated and trailing
// separators and inner dots are ignored, but a leading dot counts. A ".." is not resolved, because
// behind a symbolic link it can lead somewhere else.
TEST(ScratchDirCandidates, ComparesPathsComponentByComponent) {
  EXPECT_TRUE(same_directory_path("a/temp/", "a/temp"));
  EXPECT_TRUE(same_directory_path("a//temp", "a/temp"));
  EXPECT_TRUE(same_directory_path("a/./temp/.", "a/temp"));
  EXPECT_FALSE(same_directory_path("./a", "a"));
  EXPECT_FALSE(same_directory_path("a/../temp", "temp"));
  EXPECT_FALSE(same_directory_path("/a/temp", "a/temp"));
}

}  // namespace
}  // namespace velmora
