/*
 * Checks the repair of rows left in Downloading against a simple model of it. Each table case
 * fills a fresh store, reads the whole list, lets whole_list_repair work out the answer in memory,
 * then runs reset_stale_downloads and compares the count, the repaired ids, the rows and the log
 * lines. The list has to be read before the repair, because the repair rewrites the rows that the
 * model starts from. A last test damages a stored row and expects the repair to fail.
 */
#include "core/manager/manager_stale_repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/store/secret_store.hpp"
#include "tests/core/store/store_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using testkit::LogCapture;

struct Row {
  DownloadStatus status;
  int age_seconds;
  int segments;
};

// The age is taken off a fixed time, so a larger age means an older row and runs do not depend on
// the clock. Segment i covers bytes 100*i to 100*i+99 and holds 10*i bytes: four segments hold
// 0+10+20+30 = 60, more than the 15 stored for the download.
Download make_row(const Row& row, int n) {
  Download download = new_download("https://example.com/f", "/d", nil_uuid());
  download.filename = "file" + std::to_string(n) + ".bin";
  download.status = row.status;
  download.created_at =
      *parse_rfc3339("2024-05-01T10:00:00Z") - std::chrono::seconds(row.age_seconds);
  // A count stored before its segments' last write, as a kill leaves it.
  download.downloaded = row.segments > 2 ? 15 : 0;
  for (int i = 0; i < row.segments; ++i) {
    const auto start = static_cast<std::uint64_t>(i) * 100;
    download.segments.push_back(Segment{static_cast<std::uint32_t>(i), start, start + 99,
                                        static_cast<std::uint64_t>(10 * i), i == 0});
  }
  return download;
}

// What the repair did when it read every download: the list as read, with
// the Downloading ones (in list order) stored as Paused, counting at least
// the bytes their segments hold.
struct Expected {
  std::vector<Download> before;
  std::vector<Uuid> repaired;
  std::vector<Download> after;
};

// Starts from two copies of the list: before stays as read, while after is changed in place. Ids
// are gathered in list order, which the test then demands of the repair too.
Expected whole_list_repair(const std::vector<Download>& before) {
  Expected expected{before, {}, before};
  for (Download& download : expected.after) {
    if (download.status != DownloadStatus::Downloading) continue;
    expected.repaired.push_back(download.id);
    download.status = DownloadStatus::Paused;
    std::uint64_t kept = 0;
    for (const Segment& segment : download.segments) kept += segment.downloaded;
    // Takes the larger count, so the row never goes backwards. With four segments this is max(15,
    // 60) = 60, with two it is max(0, 10) = 10, and without segments it stays 0.
    download.downloaded = std::max(download.downloaded, kept);
  }
  return expected;
}

TEST(StaleRepair, ReadingOnlyInterruptedRowsGivesTheWholeListsAnswers) {
  using S = DownloadStatus;
  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  // The last case saves ages 1, 2, 30 and 7 in that order, so the order of saving differs from the
  // order of age and a repair that follows the wrong one shows up in the ids.
  const std::vector<Case> cases = {
      {"empty store", {}},
      {"nothing interrupted",
       {{S::Completed, 5, 0}, {S::Paused, 4, 4}, {S::Queued, 3, 0}, {S::Failed, 2, 8}}},
      {"one interrupted among all statuses",
       {{S::Pending, 9, 0},
        {S::Downloading, 8, 4},
        {S::Paused, 7, 2},
        {S::Completed, 6, 1},
        {S::Failed, 5, 0},
        {S::Queued, 4, 0},
        {S::Cancelled, 3, 3},
        {S::Deleted, 2, 0}}},
      {"several interrupted, stored out of age order",
       {{S::Downloading, 1, 2},
        {S::Completed, 2, 0},
        {S::Downloading, 30, 8},
        {S::Downloading, 7, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_store::TempDir dir;
    auto opened = Persistence::open(dir.path(), make_memory_secret_store());
    ASSERT_TRUE(opened.ok());
    Persistence& store = *opened.value();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      ASSERT_TRUE(store.save_download(make_row(c.rows[i], static_cast<int>(i))).ok());
    }
    const auto before = store.get_all_downloads();
    ASSERT_TRUE(before.ok());
    const Expected expected = whole_list_repair(before.value());

    // Created after the rows are saved and read, so that lines logged by that preparation are not
    // among those compared below.
    LogCapture logs;
    const auto repair = reset_stale_downloads(store);
    ASSERT_TRUE(repair.ok()) << core_error_message(repair.error());
    // The total covers every row in the store, not just the interrupted ones.
    EXPECT_EQ(repair->stored, expected.before.size());
    std::vector<Uuid> repaired;
    for (const Download& download : repair->repaired) repaired.push_back(download.id);
    EXPECT_EQ(repaired, expected.repaired);
    const auto after = store.get_all_downloads();
    ASSERT_TRUE(after.ok());
    // Compares whole downloads, so a row in another status must come through with no field
    // changed.
    EXPECT_EQ(after.value(), expected.after);

    // The same lines as before, names newest first.
    std::vector<std::string> lines;
    for (const auto& entry : logs.entries_for("velmora_core::engine::manager")) {
      lines.push_back(entry.text);
    }
    std::vector<std::string> wanted{"Loaded " + std::to_string(expected.before.size()) +
                                    " downloads from database"};
    for (const Download& download : expected.before) {
      if (download.status == DownloadStatus::Downloading) {
        wanted.push_back("Resetting stale Downloading → Paused: " + download.filename);
      }
    }
    // Equality of the full lists means one line with the total, then one for each interrupted row,
    // and nothing else from this log target.
    EXPECT_EQ(lines, wanted);
  }
}

// A creation time that is not a timestamp makes the row unreadable. The repair must report that as
// an error instead of skipping the row.
TEST(StaleRepair, AnInterruptedRowThatCannotBeReadFailsTheStartAsBefore) {
  testing_store::TempDir dir;
  auto opened = Persistence::open(dir.path(), make_memory_secret_store());
  ASSERT_TRUE(opened.ok());
  Persistence& store = *opened.value();
  const Download download = make_row({DownloadStatus::Downloading, 1, 2}, 0);
  ASSERT_TRUE(store.save_download(download).ok());
  {
    // The block ends the life of this connection before the repair goes to the same store.
    auto connection = store.acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec("UPDATE downloads SET created_at = 'yesterday'");
  }
  const auto repair = reset_stale_downloads(store);
  ASSERT_FALSE(repair.ok());
  EXPECT_EQ(repair.error().kind, CoreErrorKind::UnknownError);
}

}  // namespace
}  // namespace velmora
