// After a quit or a kill, an interrupted download's row reads what its
// resume goes on from: the bytes its part files hold, not the counts last
// stored (every 2 s for segments, 5 s for the download), which lag behind.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/manager/manager_stale_repair.hpp"
#include "core/store/secret_store.hpp"
#include "core/transfer/part_files.hpp"
#include "tests/core/store/store_test_fixture.hpp"

namespace velmora {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

struct SegmentCase {
  std::uint64_t stored;               // the count in the store
  std::optional<std::uint64_t> part;  // the part file's length; none: no file
  bool stored_complete = false;
};

struct Case {
  const char* name;
  std::uint64_t stored_downloaded;
  std::vector<SegmentCase> segments;  // each 1 MiB long
  std::uint64_t want_downloaded;
  std::vector<std::uint64_t> want_segments;
  std::vector<bool> want_complete;
};

TEST(StaleRepairParts, AnInterruptedRowReadsTheBytesItsPartsHold) {
  const std::vector<Case> cases = {
      // Quit at 2.75 MB shown: 3 MiB in the parts, 2.25 MiB in the stored counts.
      {"quit: the parts ran ahead of the stored counts",
       2 * MiB,
       {{MiB, MiB, true}, {MiB / 2, MiB}, {MiB / 2, MiB}, {MiB / 4, 0}},
       3 * MiB,
       {MiB, MiB, MiB, 0},
       {true, false, false, false}},
      {"a segment without a part file holds nothing yet",
       MiB,
       {{MiB / 2, 3 * MiB / 4}, {MiB / 4, std::nullopt}},
       3 * MiB / 4,
       {3 * MiB / 4, 0},
       {false, false}},
      {"a part longer than its range is fetched again",
       MiB,
       {{MiB / 2, 2 * MiB}, {MiB / 4, MiB / 2}},
       MiB / 2,
       {0, MiB / 2},
       {false, false}},
      {"a segment stored complete whose part is short is not complete",
       MiB,
       {{MiB, MiB / 2, true}},
       MiB / 2,
       {MiB / 2},
       {false}},
      {"no part file at all: the larger of the stored counts",
       MiB / 4,
       {{MiB / 2, std::nullopt}, {MiB / 4, std::nullopt}},
       3 * MiB / 4,
       {MiB / 2, MiB / 4},
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_store::TempDir dir;
    const auto scratch = dir.path() / "scratch";
    std::filesystem::create_directories(scratch);
    auto opened = Persistence::open(dir.path() / "data", make_memory_secret_store());
    ASSERT_TRUE(opened.ok());
    Persistence& store = *opened.value();

    Download download = new_download("https://files.test/big.bin", "/d", nil_uuid());
    download.status = DownloadStatus::Downloading;
    download.size = c.segments.size() * MiB;
    download.downloaded = c.stored_downloaded;
    for (std::uint32_t i = 0; i < c.segments.size(); ++i) {
      const SegmentCase& s = c.segments[i];
      download.segments.push_back(
          Segment{i, i * MiB, (i + 1) * MiB - 1, s.stored, s.stored_complete});
      if (s.part) {
        std::ofstream(part_file_path(scratch, download.id, i), std::ios::binary)
            << std::string(*s.part, 'x');
      }
    }
    ASSERT_TRUE(store.save_download(download).ok());

    const auto repair = reset_stale_downloads(store, [&](const Download&) { return scratch; });
    ASSERT_TRUE(repair.ok()) << core_error_message(repair.error());

    const auto after = store.get_download(download.id);
    ASSERT_TRUE(after.ok());
    ASSERT_TRUE(after.value().has_value());
    EXPECT_EQ(after.value()->status, DownloadStatus::Paused);
    EXPECT_EQ(after.value()->downloaded, c.want_downloaded);
    std::vector<std::uint64_t> counts;
    std::vector<bool> complete;
    for (const Segment& segment : after.value()->segments) {
      counts.push_back(segment.downloaded);
      complete.push_back(segment.complete);
    }
    EXPECT_EQ(counts, c.want_segments);
    EXPECT_EQ(complete, c.want_complete);
  }
}

}  // namespace
}  // namespace velmora
