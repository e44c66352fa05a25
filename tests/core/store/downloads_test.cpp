/*
 * Checks how download records survive a trip through the SQLite store: saving, reading, listing,
 * updating and deleting, plus the text conversion used for paths. The tests build a record with a
 * helper, save it, and compare what a read returns with the object they handed over. Where the
 * stored form itself matters, they query the raw column with its storage class, or change the row
 * with plain SQL before reading it again. The store and its statement log come from the shared
 * fixture, so one test's rows must be saved before its raw queries or edits can find them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/store/download_row.hpp"
#include "core/store/persistence.hpp"
#include "store_test_fixture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing_store::StoreTest;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Counts from midnight UTC on 1 May 2024, so at(10 * 3600, 500ms) is 10:00:00.5 that day. Fixed
// times keep list order and stored text predictable.
UtcTime at(int seconds, std::chrono::nanoseconds fraction = 0ns) {
  return UtcTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} +
         std::chrono::seconds(seconds) + fraction;
}

// The creation time is overwritten with a known second, since tests on ordering and stored text
// depend on it. Optional fields are not filled in here, so this also serves as the record with
// absent values.
Download sample(Uuid queue = nil_uuid(), int created_second = 0) {
  Download download = new_download("https://example.com/files/a.bin", "/tmp/dest", queue);
  download.created_at = at(created_second);
  return download;
}

// Each call draws a new queue and category id and gives the optional fields values, so a column
// lost in saving or loading shows up as an inequality. The numbers sit at the edges of their types
// on purpose.
Download full_sample() {
  Download download = sample(new_uuid_v4());
  download.final_url = "https://cdn.example.com/a.bin";
  download.filename = "a.bin";
  // SQLite integers are signed 64-bit, so these counts do not fit as they are. They are stored
  // with the same bits read as signed: u64_max - 1 becomes -2 and has to turn back into the same
  // unsigned number on reading.
  download.size = u64_max;
  download.downloaded = u64_max - 1;
  download.status = DownloadStatus::Failed;
  download.category_id = new_uuid_v4();
  download.color = "#ff0000";
  download.error = "Network error: reset";
  download.speed_limit = 1u << 20;
  download.created_at = at(10, 250ms);
  // A single nanosecond shows that the stored text keeps the full precision; rounding to micro- or
  // milliseconds would lose it.
  download.completed_at = at(20, 1ns);
  download.retry_count = std::numeric_limits<std::uint32_t>::max();
  download.cookies = "a=b; c=d";
  download.referrer = "https://shop.example/item?id=7";
  download.saved_without_sound = kSoundNoFfmpeg;
  // One segment is complete, one partly received and one has no known end. Ends are inclusive:
  // bytes 0 to 99 make the 100 received in the first.
  download.segments = {
      {0, 0, 99, 100, true}, {1, 100, 199, 5, false}, {2, 200, unknown_segment_end, 0, false}};
  return download;
}

class DownloadStoreTest : public StoreTest {
 protected:
  // Hands back the argument, not a record read from the store, so a later comparison with loaded()
  // really tests the round trip. A failed save is reported but does not stop the test.
  Download saved(const Download& download) {
    const auto result = store_->save_download(download);
    EXPECT_TRUE(result.ok()) << core_error_message(result.error());
    return download;
  }

  // Two things can go wrong, a failed read and an id that is not there, and both are reported. An
  // empty Download is returned then, so the caller's comparisons fail without dereferencing a
  // missing value.
  Download loaded(const Uuid& id) {
    auto result = store_->get_download(id);
    EXPECT_TRUE(result.ok()) << core_error_message(result.error());
    EXPECT_TRUE(result.ok() && result->has_value());
    return result.ok() && result->has_value() ? **result : Download{};
  }

  // The value of one column of one stored row, as SQLite holds it: its
  // storage class and its text.
  std::string stored(const std::string& expression, const std::string& where) {
    // The connection is held until the text has been copied out of the result. Putting the storage
    // class in front keeps cases apart that would otherwise look alike: NULL gives "null:", an
    // empty text gives "text:". The second argument is whatever follows FROM, so a bare table name
    // works for aggregates such as count(*).
    auto connection = store_->acquire();
    EXPECT_TRUE(connection.ok());
    return connection->db()
        .execAndGet("SELECT typeof(" + expression + ") || ':' || ifnull(" + expression +
                    ", '') FROM " + where)
        .getString();
  }

  std::string row_of(const Download& download) {
    return "downloads WHERE id = '" + uuid_text(download.id) + "'";
  }
};

TEST_F(DownloadStoreTest, SavedRecordReadsBackUnchanged) {
  // The two records cover both ends: one with its optional fields filled, one with them absent and
  // no segments at all.
  const Download download = saved(full_sample());
  EXPECT_EQ(loaded(download.id), download);

  Download bare = saved(sample());
  EXPECT_EQ(loaded(bare.id), bare);
  EXPECT_TRUE(loaded(bare.id).segments.empty());
}

TEST_F(DownloadStoreTest, StoredFormsFollowTheColumnEncodings) {
  Download download = full_sample();
  // A size of zero is a known size and must stay apart from an unknown one: it is stored as
  // integer 0, while the record without a size below gives NULL.
  download.size = 0;
  download.completed_at = at(20, 250ms);
  saved(download);
  const std::string row = row_of(download);
  EXPECT_EQ(stored("id", row), "text:" + uuid_text(download.id));
  EXPECT_EQ(stored("status", row), "text:failed");
  EXPECT_EQ(stored("size", row), "integer:0");
  EXPECT_EQ(stored("downloaded", row), "integer:-2");
  EXPECT_EQ(stored("created_at", row), "text:2024-05-01T00:00:10.250+00:00");
  EXPECT_EQ(stored("completed_at", row), "text:2024-05-01T00:00:20.250+00:00");
  EXPECT_EQ(stored("etag", row), "null:");
  EXPECT_EQ(stored("last_modified", row), "null:");
  EXPECT_EQ(stored("supports_range", row), "integer:0");
  // The query can leave out the download id because only one record with segments has been saved
  // so far. The open end is kept as -1.
  EXPECT_EQ(stored("end_byte", "segments WHERE segment_index = 2"), "integer:-1");
  EXPECT_EQ(stored("complete", "segments WHERE segment_index = 0"), "integer:1");
  // Looks at the three segment rows at once. Type names compare as text and "text" sorts after
  // "null", so a single row holding a path would make the maximum "text" instead.
  EXPECT_EQ(stored("max(typeof(temp_file_path))", "segments"), "text:null");

  Download absent = sample();
  saved(absent);
  for (const char* column : {"final_url", "size", "category_id", "color", "error", "speed_limit",
                             "completed_at", "cookies", "referrer", "saved_without_sound"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(stored(column, row_of(absent)), "null:");
  }
  EXPECT_EQ(stored("created_at", row_of(absent)), "text:2024-05-01T00:00:00+00:00");
}

TEST_F(DownloadStoreTest, ResaveReplacesEverythingButCreationTime) {
  Download first = saved(full_sample());
  Download second = first;
  second.url = "https://example.com/other";
  second.final_url.reset();
  second.size.reset();
  second.status = DownloadStatus::Completed;
  second.error.reset();
  second.cookies.reset();
  second.referrer.reset();
  second.saved_without_sound.reset();
  // This new creation time is offered but must be ignored: the expected record below takes over
  // the first one's time, while its other fields come from the second save.
  second.created_at = at(999);
  // Going from three segments to one shows that old rows are removed. If a save only overwrote
  // matching indexes, segments 1 and 2 would remain and the count would be 3.
  second.segments = {{0, 0, 9, 9, true}};
  saved(second);

  Download expected = second;
  expected.created_at = first.created_at;
  EXPECT_EQ(loaded(first.id), expected);
  EXPECT_EQ(stored("count(*)", "segments"), "integer:1");
}

TEST_F(DownloadStoreTest, FailedSaveLeavesThePreviousState) {
  const Download before = saved(full_sample());
  Download clash = before;
  clash.url = "https://changed.example/";
  // Two segments with the same index in one download make the save fail. The changed url is there
  // to catch a partial write: if the download row were kept while its segments failed, the last
  // comparison would see the new address.
  clash.segments = {{0, 0, 9, 0, false}, {0, 10, 19, 0, false}};
  const auto result = store_->save_download(clash);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_EQ(loaded(before.id), before);
}

TEST_F(DownloadStoreTest, DestinationThatIsNotUtf8IsStoredWithReplacementCharacters) {
  Download download = sample();
  // The byte E9 opens a three-byte sequence in UTF-8, but a slash follows, so it stands alone as
  // an ill-formed part. It becomes U+FFFD, the bytes EF BF BD, and the text around it is kept.
  download.destination = std::filesystem::path(std::string("/tmp/caf\xE9/x"));
  saved(download);
  EXPECT_EQ(loaded(download.id).destination.native(), "/tmp/caf\xEF\xBF\xBD/x");
}

TEST(LossyUtf8, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off start of a valid sequence counts as one part, so E2 82 gives one replacement. Bytes
  // that cannot begin or go on with a valid sequence are replaced one by one, so C0 AF gives two.
  // Some literals are split because a hex escape would otherwise swallow the letter after it.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte form: one part
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST_F(DownloadStoreTest, LenientColumnsReadAsAbsentOrPending) {
  const Download download = saved(full_sample());
  const std::string id = uuid_text(download.id);
  struct Case {
    const char* assignment;
    DownloadStatus status;
    bool has_category;
    bool has_completed_at;
  };
  // Status names match by exact case, and an unknown one reads as pending. The last time is well
  // formed but has no offset, so it reads as absent instead of being taken for UTC or local time.
  const Case cases[] = {
      {"status = 'Completed'", DownloadStatus::Pending, true, true},
      {"status = 'finished'", DownloadStatus::Pending, true, true},
      {"status = 'completed'", DownloadStatus::Completed, true, true},
      {"category_id = 'not-a-uuid'", DownloadStatus::Failed, false, true},
      {"completed_at = 'yesterday'", DownloadStatus::Failed, true, false},
      {"completed_at = '2024-05-01T10:00:00'", DownloadStatus::Failed, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    // Saving the full record again undoes the previous case's edit, so each assignment is tested
    // alone.
    saved(download);
    exec(std::string("UPDATE downloads SET ") + c.assignment + " WHERE id = '" + id + "'");
    const Download read = loaded(download.id);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.category_id.has_value(), c.has_category);
    EXPECT_EQ(read.completed_at.has_value(), c.has_completed_at);
  }
}

// Noon and a half second at +02:00 is 10:00:00.5 in UTC. The rows also use a space or a lower-case
// t between date and time, and a lower-case z for UTC, which the reader has to accept.
TEST_F(DownloadStoreTest, TimesWithOtherOffsetsReadAsUtc) {
  const Download download = saved(sample());
  exec(
      "UPDATE downloads SET created_at = '2024-05-01 12:00:00.5+02:00', "
      "completed_at = '2024-05-01t10:00:01z' WHERE id = '" +
      uuid_text(download.id) + "'");
  const Download read = loaded(download.id);
  EXPECT_EQ(read.created_at, at(10 * 3600, 500ms));
  EXPECT_EQ(read.completed_at, at(10 * 3600 + 1));
}

// In contrast to the lenient columns, a bad value here is an error that names its column. One such
// row fails a whole list instead of being left out, yet reading another row by its id still works.
TEST_F(DownloadStoreTest, RowThatCannotBeConvertedFailsEveryRead) {
  const Download good = saved(sample(nil_uuid(), 1));
  struct Case {
    const char* assignment;
    const char* named;
  };
  const Case cases[] = {
      {"id = 'not-a-uuid'", "downloads.id"},
      {"queue_id = 'nope'", "downloads.queue_id"},
      {"created_at = 'yesterday'", "downloads.created_at"},
      {"size = 'big'", "downloads.size"},
      {"downloaded = 'many'", "downloads.downloaded"},
      {"url = x'00'", "downloads.url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    // Clearing the table is needed because a case may have changed the id itself. Saving the
    // record again would not replace that row, and it would spoil the lists of the later cases.
    exec("DELETE FROM downloads");
    const Download bad = saved(sample(nil_uuid(), 2));
    saved(good);
    exec(std::string("UPDATE downloads SET ") + c.assignment + " WHERE id = '" + uuid_text(bad.id) +
         "'");
    const auto all = store_->get_all_downloads();
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error().kind, CoreErrorKind::UnknownError);
    EXPECT_NE(all.error().text.find(c.named), std::string::npos) << all.error().text;
    const std::string assignment = c.assignment;
    // With its queue id overwritten, the row no longer belongs to the nil queue, so that queue's
    // list does not meet it.
    if (assignment.rfind("queue_id", 0) != 0) {
      const auto queue = store_->get_queue_downloads(nil_uuid());
      ASSERT_FALSE(queue.ok());
      EXPECT_EQ(queue.error().kind, CoreErrorKind::UnknownError);
    }
    // With its id overwritten, the row cannot be found under the old id, and the read would report
    // no record instead of an error.
    if (assignment.rfind("id =", 0) != 0) {
      const auto one = store_->get_download(bad.id);
      ASSERT_FALSE(one.ok());
      EXPECT_EQ(one.error().kind, CoreErrorKind::UnknownError);
    }
    EXPECT_TRUE(store_->get_download(good.id).ok());
  }
}

TEST_F(DownloadStoreTest, MissingIdReadsAsNoneAndUpdatesOfItSucceed) {
  const Uuid missing = new_uuid_v4();
  const auto found = store_->get_download(missing);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
  // Updating or deleting an id that is not there counts as success, so a late write after a
  // removal is harmless to its caller. The count at the end shows that no row was created by it.
  EXPECT_TRUE(store_->update_status(missing, DownloadStatus::Completed, "x").ok());
  EXPECT_TRUE(store_->update_segment(missing, 0, 10, true).ok());
  EXPECT_TRUE(store_->update_downloaded(missing, 10).ok());
  EXPECT_TRUE(store_->delete_download_record(missing).ok());
  EXPECT_EQ(stored("count(*)", "downloads"), "integer:0");
}

TEST_F(DownloadStoreTest, UpdateStatusSetsCompletionTimeOnlyForCompleted) {
  Download download = sample();
  download.error = "old failure";
  saved(download);

  // The two clock readings enclose the call, so the stored completion time must lie between them.
  // This also needs the fraction kept, since a time cut to whole seconds could fall before the
  // first reading.
  const UtcTime before = utc_now();
  ASSERT_TRUE(store_->update_status(download.id, DownloadStatus::Completed, std::nullopt).ok());
  const UtcTime after = utc_now();
  Download read = loaded(download.id);
  EXPECT_EQ(read.status, DownloadStatus::Completed);
  EXPECT_FALSE(read.error.has_value());
  ASSERT_TRUE(read.completed_at.has_value());
  EXPECT_GE(*read.completed_at, before);
  EXPECT_LE(*read.completed_at, after);
  EXPECT_NE(stored("completed_at", row_of(download)).find("+00:00"), std::string::npos);
  const UtcTime first_completion = *read.completed_at;

  ASSERT_TRUE(store_->update_status(download.id, DownloadStatus::Failed, "Timeout").ok());
  read = loaded(download.id);
  EXPECT_EQ(read.status, DownloadStatus::Failed);
  EXPECT_EQ(read.error, "Timeout");
  // Failing after completion changes the status and error but leaves the earlier completion time
  // in place.
  EXPECT_EQ(read.completed_at, first_completion);

  // Moving the time far into the past makes the next check meaningful: completing again must write
  // a new time, not keep the one already there.
  exec("UPDATE downloads SET completed_at = '2000-01-01T00:00:00+00:00'");
  ASSERT_TRUE(store_->update_status(download.id, DownloadStatus::Completed, std::nullopt).ok());
  EXPECT_GE(*loaded(download.id).completed_at, before);
}

TEST_F(DownloadStoreTest, ProgressUpdatesTouchOnlyTheirRow) {
  Download download = full_sample();
  saved(download);
  // The second record also has a segment with index 2, so an update that matched on the index
  // without the download id would change it and fail the last comparison.
  Download other = full_sample();
  saved(other);

  ASSERT_TRUE(store_->update_segment(download.id, 2, u64_max, true).ok());
  ASSERT_TRUE(store_->update_downloaded(download.id, 12345).ok());

  Download expected = download;
  expected.segments[2].downloaded = u64_max;
  expected.segments[2].complete = true;
  expected.downloaded = 12345;
  EXPECT_EQ(loaded(download.id), expected);
  EXPECT_EQ(loaded(other.id), other);
}

TEST_F(DownloadStoreTest, DeleteRemovesTheSegmentsToo) {
  const Download download = saved(full_sample());
  const Download other = saved(full_sample());
  ASSERT_TRUE(store_->delete_download_record(download.id).ok());
  EXPECT_FALSE(store_->get_download(download.id)->has_value());
  // Six segment rows existed before the deletion, three for each download; the three left belong
  // to the other one.
  EXPECT_EQ(stored("count(*)", "segments"), "integer:3");
  EXPECT_EQ(loaded(other.id), other);
}

TEST_F(DownloadStoreTest, ListsComeNewestFirstWithSegmentsInIndexOrder) {
  const Uuid queue = new_uuid_v4();
  std::vector<Download> saved_downloads;
  // Saved neither in rising nor in falling order, so a list in insertion order, 5, 1, 9, cannot
  // pass for newest first.
  for (int second : {5, 1, 9}) {
    Download download = sample(queue, second);
    // Written out of order: the read must sort them.
    download.segments = {{2, 20, 29, 0, false}, {0, 0, 9, 0, false}, {1, 10, 19, 0, false}};
    saved_downloads.push_back(saved(download));
  }
  // Falls between the others in time, so it must appear second in the full list and be missing
  // from the queue's. It has no segments, which checks that rows of other downloads are not
  // attached to it.
  const Download elsewhere = saved(sample(new_uuid_v4(), 7));

  const auto in_queue = store_->get_queue_downloads(queue);
  ASSERT_TRUE(in_queue.ok()) << core_error_message(in_queue.error());
  const auto all = store_->get_all_downloads();
  ASSERT_TRUE(all.ok()) << core_error_message(all.error());

  std::vector<UtcTime> queue_times, all_times;
  for (const auto& d : *in_queue) queue_times.push_back(d.created_at);
  for (const auto& d : *all) all_times.push_back(d.created_at);
  EXPECT_EQ(queue_times, (std::vector<UtcTime>{at(9), at(5), at(1)}));
  EXPECT_EQ(all_times, (std::vector<UtcTime>{at(9), at(7), at(5), at(1)}));
  for (const auto* list : {&*in_queue, &*all}) {
    for (const auto& d : *list) {
      if (d.id == elsewhere.id) {
        EXPECT_TRUE(d.segments.empty());
        continue;
      }
      ASSERT_EQ(d.segments.size(), 3u);
      for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(d.segments[i].index, i);
    }
  }
}

TEST_F(DownloadStoreTest, QueueListBindsOneValueHoweverLongTheQueue) {
  const Uuid empty_queue = new_uuid_v4();
  // Clearing the log leaves only the statements of the next call. For an empty queue that is a
  // single one, since without downloads the segments are not asked for.
  log_->clear();
  const auto none = store_->get_queue_downloads(empty_queue);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(log_->statements(),
            (std::vector<std::string>{
                "SELECT * FROM downloads WHERE queue_id = ? ORDER BY created_at DESC"}));

  const Uuid queue = new_uuid_v4();
  for (int second : {1, 2, 3}) saved(sample(queue, second));
  log_->clear();
  const auto three = store_->get_queue_downloads(queue);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->size(), 3u);
  EXPECT_EQ(log_->statements().back(),
            "SELECT * FROM segments WHERE download_id IN (SELECT id FROM downloads WHERE queue_id "
            "= ?)\nORDER BY download_id, segment_index");

  // Longer than SQLite's cap on bound values (32766), which a list of one
  // value per download ran into.
  const Uuid long_queue = new_uuid_v4();
  // Makes 33000 rows in one statement. The counter is printed in hex at both ends of the id, so
  // row 1 becomes 00000001-0000-4000-8000-000000000001 and the ids are distinct and parse as
  // UUIDs.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33000)\n"
      "INSERT INTO downloads (id, url, filename, destination, status, queue_id, created_at)\n"
      "SELECT printf('%08x-0000-4000-8000-%012x', i, i), 'https://example.com/f', 'f' || i,\n"
      "'/d', 'queued', '" +
      uuid_text(long_queue) + "', '2024-05-01T10:00:00+00:00' FROM n");
  const auto many = store_->get_queue_downloads(long_queue);
  ASSERT_TRUE(many.ok()) << core_error_message(many.error());
  EXPECT_EQ(many->size(), 33000u);
}

TEST_F(DownloadStoreTest, QueueListNarrowedToStatusesIsTheFilteredWholeList) {
  const Uuid queue = new_uuid_v4();
  const DownloadStatus statuses[] = {DownloadStatus::Queued,    DownloadStatus::Downloading,
                                     DownloadStatus::Completed, DownloadStatus::Paused,
                                     DownloadStatus::Queued,    DownloadStatus::Failed};
  for (int i = 0; i < 6; ++i) {
    Download download = sample(queue, i);
    download.status = statuses[i];
    saved(download);
  }
  // Has a wanted status but another queue, so a query that filtered on status alone would return
  // it.
  Download elsewhere = sample(new_uuid_v4(), 9);
  elsewhere.status = DownloadStatus::Queued;
  saved(elsewhere);

  const auto whole = store_->get_queue_downloads(queue);
  ASSERT_TRUE(whole.ok());
  // The whole list, filtered here, is the reference, so the narrowed call must match it in order
  // as well as content. The last two cases must give empty lists: a status no record has, and no
  // statuses at all.
  for (const std::vector<DownloadStatus>& wanted :
       {std::vector<DownloadStatus>{DownloadStatus::Downloading, DownloadStatus::Queued},
        std::vector<DownloadStatus>{DownloadStatus::Completed},
        std::vector<DownloadStatus>{DownloadStatus::Cancelled}, std::vector<DownloadStatus>{}}) {
    std::vector<Download> expected;
    for (const Download& download : *whole) {
      if (std::find(wanted.begin(), wanted.end(), download.status) != wanted.end()) {
        expected.push_back(download);
      }
    }
    const auto narrowed = store_->get_queue_downloads_in(queue, wanted);
    ASSERT_TRUE(narrowed.ok()) << core_error_message(narrowed.error());
    EXPECT_EQ(*narrowed, expected);
  }
}

TEST_F(DownloadStoreTest, TwentyConcurrentCallersShareTheTenConnections) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 20; ++t) {
    // The thread number is captured by value because the loop changes it while threads run. Each
    // thread writes its own record, and the failures are counted atomically and checked after the
    // joins. The full list may catch other threads halfway, so only its success is asked for.
    threads.emplace_back([&, t] {
      Download download = full_sample();
      download.created_at = at(t);
      if (!store_->save_download(download).ok()) ++failures;
      if (!store_->update_segment(download.id, 1, 50, false).ok()) ++failures;
      if (!store_->update_status(download.id, DownloadStatus::Completed, std::nullopt).ok()) {
        ++failures;
      }
      auto read = store_->get_download(download.id);
      if (!read.ok() || !read->has_value()) ++failures;
      if (!store_->get_all_downloads().ok()) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(store_->pool().open_connections(), 10u);
  EXPECT_EQ(stored("count(*)", "downloads"), "integer:20");
}

}  // namespace
}  // namespace velmora
