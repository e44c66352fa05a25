#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "core/store/persistence.hpp"
#include "tests/core/store/store_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing_store::TempDir;

// A store of one connection, whose waiters give up at once, and whose
// noted counts are written only when the test says so.
class ProgressWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistenceOptions options;
    options.pool.max_connections = 1;
    options.pool.acquire_timeout = 50ms;
    options.progress_period = 0ms;
    auto opened = Persistence::open(dir_.path(), nullptr, std::move(options));
    ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
    store_ = std::move(opened).value();
  }

  // A running download of two segments, nothing received yet.
  Download running() {
    Download download = new_download("https://example.com/a.bin", "/tmp/dest", nil_uuid());
    download.filename = "a.bin";
    download.size = 200;
    download.status = DownloadStatus::Downloading;
    download.segments = {{0, 0, 99, 0, false}, {1, 100, 199, 0, false}};
    EXPECT_TRUE(store_->save_download(download).ok());
    return download;
  }

  Download loaded(const Uuid& id) {
    auto read = store_->get_download(id);
    EXPECT_TRUE(read.ok() && read.value());
    return read.ok() && read.value() ? *read.value() : Download{};
  }

  TempDir dir_;
  std::shared_ptr<Persistence> store_;
};

TEST_F(ProgressWritesTest, NotedCountsOfManyDownloadsAreWrittenInOneCommitTheNewestWinning) {
  const Download a = running();
  const Download b = running();
  store_->note_segment_progress(a.id, 0, 10);
  store_->note_segment_progress(a.id, 0, 40);  // replaces the 10
  store_->note_segment_progress(a.id, 1, 5);
  store_->note_segment_progress(b.id, 1, 70);
  store_->note_download_progress(a.id, 45);
  store_->note_download_progress(b.id, 70);
  // Noted only: nothing reached the store yet.
  EXPECT_EQ(loaded(a.id).downloaded, 0u);

  const std::uint64_t commits_before = store_->pool().commits();
  ASSERT_TRUE(store_->flush_progress());
  EXPECT_EQ(store_->pool().commits(), commits_before + 1);
  const Download stored_a = loaded(a.id);
  const Download stored_b = loaded(b.id);
  EXPECT_EQ(stored_a.segments[0].downloaded, 40u);
  EXPECT_EQ(stored_a.segments[1].downloaded, 5u);
  EXPECT_EQ(stored_a.downloaded, 45u);
  EXPECT_EQ(stored_b.segments[0].downloaded, 0u);
  EXPECT_EQ(stored_b.segments[1].downloaded, 70u);
  EXPECT_EQ(stored_b.downloaded, 70u);

  // Nothing noted since: nothing to commit.
  ASSERT_TRUE(store_->flush_progress());
  EXPECT_EQ(store_->pool().commits(), commits_before + 1);
}

TEST_F(ProgressWritesTest, AStoreWithNoFreeConnectionKeepsTheCountsForTheNextWrite) {
  const Download download = running();
  store_->note_segment_progress(download.id, 0, 10);
  store_->note_download_progress(download.id, 10);
  {
    auto held = store_->acquire();  // the pool's only connection
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(store_->flush_progress());
    // Counts noted meanwhile join the ones that waited; the newer wins.
    store_->note_segment_progress(download.id, 0, 30);
  }
  ASSERT_TRUE(store_->flush_progress());
  const Download stored = loaded(download.id);
  EXPECT_EQ(stored.segments[0].downloaded, 30u);
  EXPECT_EQ(stored.downloaded, 10u);
}

// A store that refuses every batch is seen in the log: the first failure
// of a run, once however long the run, and the write that ends it.
TEST_F(ProgressWritesTest, TheFirstFailureOfARunAndTheRecoveryAreLogged) {
  testkit::LogCapture logs;
  const Download download = running();
  auto refuse = [&](bool on) {
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    connection.value().db().exec(on ? "CREATE TRIGGER refuse_counts BEFORE UPDATE ON segments "
                                      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"
                                    : "DROP TRIGGER refuse_counts");
  };
  auto failures_logged = [&] {
    std::size_t count = 0;
    for (const auto& entry : logs.entries()) {
      count += entry.text.find("Failed to store the downloads' progress") != std::string::npos;
    }
    return count;
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    refuse(true);
    for (std::uint64_t i = 1; i <= 3; ++i) {
      store_->note_segment_progress(download.id, 0, i * 10 + run);
      EXPECT_FALSE(store_->flush_progress());
    }
    EXPECT_EQ(failures_logged(), 1u);
    const auto failure = logs.find("Failed to store the downloads' progress");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->level, spdlog::level::warn);
    EXPECT_NE(failure->text.find("the disk is full"), std::string::npos) << failure->text;
    refuse(false);
    ASSERT_TRUE(store_->flush_progress());
    EXPECT_EQ(loaded(download.id).segments[0].downloaded, 30u + run);
    const auto recovered = logs.find("stored again after 3 failed writes");
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->level, spdlog::level::info);
    // A write that goes through logs nothing more.
    const std::size_t lines = logs.entries().size();
    store_->note_segment_progress(download.id, 0, 50);
    ASSERT_TRUE(store_->flush_progress());
    EXPECT_EQ(logs.entries().size(), lines);
    logs.clear();
  }
}

// The writes that must land come after every count noted before them: a
// stopped segment's own count, a complete segment, a record saved paused
// or finished, a removed record. The batch never brings an older count
// back over them.
TEST_F(ProgressWritesTest, NoNotedCountLandsOverAWriteThatMustLand) {
  // The record's own count is still running's in the first two: only the
  // segment had its last word.
  struct Case {
    const char* name;
    void (*last_word)(Persistence& store, Download& download);
    std::uint64_t segment_0;
    std::uint64_t downloaded;
  };
  const Case cases[] = {
      {"the segment's own stop write",
       [](Persistence& store, Download& download) {
         ASSERT_TRUE(store.update_segment(download.id, 0, 20, false).ok());
       },
       20, 5},
      {"a complete segment written by a write of its own that lost its note",
       [](Persistence& store, Download& download) {
         // Noted again after the final write: a late note of a run that
         // already ended must not take back a complete segment.
         ASSERT_TRUE(store.update_segment(download.id, 0, 100, true).ok());
         store.note_segment_progress(download.id, 0, 60);
       },
       100, 5},
      {"the record saved paused",
       [](Persistence& store, Download& download) {
         download.status = DownloadStatus::Paused;
         download.segments[0].downloaded = 25;
         download.downloaded = 25;
         ASSERT_TRUE(store.save_download(download).ok());
         store.note_download_progress(download.id, 5);  // a reporter's last, late note
       },
       25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Download download = running();
    store_->note_segment_progress(download.id, 0, 5);
    store_->note_download_progress(download.id, 5);
    c.last_word(*store_, download);
    ASSERT_TRUE(store_->flush_progress());
    const Download stored = loaded(download.id);
    EXPECT_EQ(stored.segments[0].downloaded, c.segment_0);
    EXPECT_EQ(stored.downloaded, c.downloaded);
  }

  const Download removed = running();
  store_->note_segment_progress(removed.id, 1, 5);
  ASSERT_TRUE(store_->delete_download_record(removed.id).ok());
  ASSERT_TRUE(store_->flush_progress());
  auto read = store_->get_download(removed.id);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read.value().has_value());
}

TEST_F(ProgressWritesTest, ClosingTheStoreWritesWhatWasNoted) {
  const Download download = running();
  store_->note_segment_progress(download.id, 1, 50);
  store_->note_download_progress(download.id, 50);
  store_.reset();
  auto reopened = Persistence::open(dir_.path(), nullptr);
  ASSERT_TRUE(reopened.ok());
  store_ = std::move(reopened).value();
  const Download stored = loaded(download.id);
  EXPECT_EQ(stored.segments[1].downloaded, 50u);
  EXPECT_EQ(stored.downloaded, 50u);
}

}  // namespace
}  // namespace velmora
