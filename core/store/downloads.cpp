// The store's operations on the `downloads` and `segments` tables.

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "core/store/busy_retry.hpp"
#include "core/store/download_row.hpp"
#include "core/store/persistence.hpp"
#include "core/store/row_reader.hpp"
#include "core/store/scratch_dir.hpp"
#include "types/time_text.hpp"

namespace velmora {

namespace {

// The 22 placeholders follow the column list, and bind_download() relies on that order. created_at
// is inserted but missing from the update part, so saving a stored download again keeps its first
// creation time.
constexpr const char* upsert_download_sql =
    "INSERT INTO downloads (\n"
    "id, url, final_url, filename, destination, size, downloaded,\n"
    "status, queue_id, category_id, color, error, speed_limit,\n"
    "created_at, completed_at, retry_count, etag, last_modified, supports_range,\n"
    "cookies, referrer, saved_without_sound\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "url = excluded.url,\n"
    "final_url = excluded.final_url,\n"
    "filename = excluded.filename,\n"
    "destination = excluded.destination,\n"
    "size = excluded.size,\n"
    "downloaded = excluded.downloaded,\n"
    "status = excluded.status,\n"
    "queue_id = excluded.queue_id,\n"
    "category_id = excluded.category_id,\n"
    "color = excluded.color,\n"
    "error = excluded.error,\n"
    "speed_limit = excluded.speed_limit,\n"
    "completed_at = excluded.completed_at,\n"
    "retry_count = excluded.retry_count,\n"
    "etag = excluded.etag,\n"
    "last_modified = excluded.last_modified,\n"
    "supports_range = excluded.supports_range,\n"
    "cookies = excluded.cookies,\n"
    "referrer = excluded.referrer,\n"
    "saved_without_sound = excluded.saved_without_sound";

// The upsert above without its status: an existing row keeps its own.
const std::string upsert_keeping_status_sql = [] {
  // Only the update part loses its status. The INSERT part still names the column, so a new row
  // gets the record's status and both statements take the same 22 parameters.
  std::string sql = upsert_download_sql;
  const std::string status_line = "status = excluded.status,\n";
  // The search text must match the line in upsert_download_sql exactly. If it did not, find()
  // would return npos and erase() would throw while the program is still initializing its globals.
  sql.erase(sql.find(status_line), status_line.size());
  return sql;
}();

constexpr const char* delete_segments_sql = "DELETE FROM segments WHERE download_id = ?";

constexpr const char* insert_segment_sql =
    "INSERT INTO segments (\n"
    "download_id, segment_index, start_byte, end_byte,\n"
    "downloaded_bytes, complete, temp_file_path\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?)";

constexpr const char* select_download_sql = "SELECT * FROM downloads WHERE id = ?";
constexpr const char* select_download_segments_sql =
    "SELECT * FROM segments WHERE download_id = ? ORDER BY segment_index";

// The completion time is bound by the program: the database's own clock
// cannot write the store's time form (no fraction on a whole second).
constexpr const char* update_status_sql =
    "UPDATE downloads SET status = ?, error = ?,\n"
    "completed_at = CASE WHEN ? = 'completed' THEN ? ELSE completed_at END\n"
    "WHERE id = ?";

// A plain UPDATE: progress for a segment that has no row changes nothing and creates nothing.
constexpr const char* update_segment_sql =
    "UPDATE segments\n"
    "SET downloaded_bytes = ?, complete = ?\n"
    "WHERE download_id = ? AND segment_index = ?";

constexpr const char* update_downloaded_sql = "UPDATE downloads SET downloaded = ? WHERE id = ?";
// COALESCE keeps the stored size when no total is bound. With 1000 stored, NULL leaves 1000 and
// 1200 replaces it. The status test leaves a completed row alone, so a late count cannot lower a
// finished download's number.
constexpr const char* store_last_count_sql =
    "UPDATE downloads SET downloaded = ?, size = COALESCE(?, size)\n"
    "WHERE id = ? AND status <> 'completed'";
constexpr const char* delete_download_sql = "DELETE FROM downloads WHERE id = ?";

constexpr const char* select_queue_downloads_sql =
    "SELECT * FROM downloads WHERE queue_id = ? ORDER BY created_at DESC";
// One bound value however long the queue: a list of one "?" per download
// runs into SQLite's cap on bound values.
constexpr const char* select_queue_segments_sql =
    "SELECT * FROM segments WHERE download_id IN (SELECT id FROM downloads WHERE queue_id = ?)\n"
    "ORDER BY download_id, segment_index";
constexpr const char* select_status_downloads_sql =
    "SELECT * FROM downloads WHERE status = ? ORDER BY created_at DESC";
// The inner SELECT repeats the condition of the downloads query, so one bound status picks both
// the downloads and their segments. The order puts each download's segments in index order, which
// the grouping keeps.
constexpr const char* select_status_segments_sql =
    "SELECT * FROM segments WHERE download_id IN (SELECT id FROM downloads WHERE status = ?)\n"
    "ORDER BY download_id, segment_index";
constexpr const char* select_all_downloads_sql = "SELECT * FROM downloads ORDER BY created_at DESC";
constexpr const char* select_all_segments_sql =
    "SELECT * FROM segments ORDER BY download_id, segment_index";
constexpr const char* count_downloads_sql = "SELECT COUNT(*) FROM downloads";
// Served by the index on (filename, destination) alone: no row is read.
constexpr const char* select_names_sql = "SELECT DISTINCT filename FROM downloads";
// Served by the index on (filename, destination).
constexpr const char* select_named_sql = "SELECT id, destination FROM downloads WHERE filename = ?";
// Served by the status index; one column, no segments.
constexpr const char* select_status_folders_sql =
    "SELECT DISTINCT destination FROM downloads WHERE status = ?";

CoreError database_error(const std::exception& error) {
  return CoreError::database(error.what());
}

// Fills the parameters of either upsert by position, so a column added to the SQL shifts the
// numbers here. Absent optional fields are bound through helpers that take the optional itself.
void bind_download(SQLite::Statement& statement, const Download& download) {
  statement.bind(1, uuid_text(download.id));
  statement.bind(2, download.url);
  bind_optional_text(statement, 3, download.final_url);
  statement.bind(4, download.filename);
  // A path may hold bytes that are not UTF-8, while the column is text. Such a path is stored
  // altered and reads back with the replacement characters in it.
  statement.bind(5, lossy_utf8(download.destination.native()));
  bind_optional_u64(statement, 6, download.size);
  // SQLite integers are signed 64-bit, so unsigned counts go through stored_u64() when written and
  // read_u64() when read.
  statement.bind(7, stored_u64(download.downloaded));
  statement.bind(8, download_status_text(download.status));
  statement.bind(9, uuid_text(download.queue_id));
  bind_optional_text(statement, 10,
                     download.category_id
                         ? std::optional<std::string>(uuid_text(*download.category_id))
                         : std::nullopt);
  bind_optional_text(statement, 11, download.color);
  bind_optional_text(statement, 12, download.error);
  bind_optional_u64(statement, 13, download.speed_limit);
  statement.bind(14, store_time_text(download.created_at));
  bind_optional_text(statement, 15,
                     download.completed_at
                         ? std::optional<std::string>(store_time_text(*download.completed_at))
                         : std::nullopt);
  statement.bind(16, static_cast<std::int64_t>(download.retry_count));
  statement.bind(17);                                // etag: never kept
  statement.bind(18);                                // last_modified: never kept
  statement.bind(19, static_cast<std::int64_t>(0));  // supports_range: never kept
  bind_optional_text(statement, 20, download.cookies);
  bind_optional_text(statement, 21, download.referrer);
  bind_optional_text(statement, 22, download.saved_without_sound);
}

// Segment rows grouped by their download id, each group in query order.
using SegmentGroups = std::map<std::string, std::vector<Segment>>;

// Reads to the end of the query and sorts each segment under the text of its download id. One
// unreadable segment fails the whole read, whichever download it belongs to.
CoreResult<SegmentGroups> read_segment_groups(SQLite::Statement& query) {
  SegmentGroups groups;
  const SegmentColumns columns(query);
  const RowReader reader(query, "segments");
  while (query.executeStep()) {
    auto segment = segment_from_row(query, columns);
    if (!segment) return fail(std::move(segment).error());
    auto owner = reader.text(columns.download_id);
    if (!owner) return fail(std::move(owner).error());
    // The first segment of a download creates its group. Later ones are appended, so ORDER BY
    // segment_index in the query is what puts the list in order.
    groups[std::move(owner).value()].push_back(*segment);
  }
  return groups;
}

// One converted downloads row, kept with its id text until the segments are
// known. The conversion's error, if any, is reported only after the segment
// query ran, as the operations promise the segment query's failure first.
struct ConvertedRow {
  std::string id_text;
  CoreResult<Download> download;
};

// Does not fail by itself: a row that cannot be converted is kept with its error, and
// attach_segments() reports it later.
std::vector<ConvertedRow> convert_download_rows(SQLite::Statement& query) {
  std::vector<ConvertedRow> rows;
  const DownloadColumns columns(query);
  const RowReader reader(query, "downloads");
  while (query.executeStep()) {
    auto id = reader.text(columns.id);
    // An unreadable id becomes an empty text here. That text is not used for a lookup, because
    // download_from_row() reads the same column and leaves an error in this row.
    std::string id_text = id ? std::move(id).value() : std::string();
    rows.push_back(ConvertedRow{std::move(id_text), download_from_row(query, columns, {})});
  }
  return rows;
}

// Joins the two query results in memory and keeps the order of the rows. The first row that holds
// an error fails the list.
CoreResult<std::vector<Download>> attach_segments(std::vector<ConvertedRow> rows,
                                                  SegmentGroups groups) {
  std::vector<Download> downloads;
  downloads.reserve(rows.size());
  for (auto& row : rows) {
    if (!row.download) return fail(std::move(row.download).error());
    Download download = std::move(row.download).value();
    // The lookup compares id texts, not parsed UUIDs, so both tables must spell an id the same
    // way. A download without a group keeps an empty segment list, and a group without a download
    // is dropped with the map.
    if (auto found = groups.find(row.id_text); found != groups.end()) {
      download.segments = std::move(found->second);
      groups.erase(found);
    }
    downloads.push_back(std::move(download));
  }
  return downloads;
}

// The downloads one query selects, each with the segments the second query
// selects for them; both take the same one bound value, when there is one.
// The second query is left out when the first found nothing, unless asked
// for.
CoreResult<std::vector<Download>> list_downloads(PooledConnection& connection,
                                                 const char* downloads_sql,
                                                 const char* segments_sql,
                                                 const std::optional<std::string>& value,
                                                 bool segments_always = false) {
  // Collected in full before the segment query starts, since the records must outlive the
  // statement that produced them. The inner block ends that statement before the next one is
  // prepared.
  std::vector<ConvertedRow> rows;
  {
    auto query = connection.prepare(downloads_sql);
    if (value) query->bind(1, *value);
    rows = convert_download_rows(*query);
  }
  // With segments_always the second query runs even for an empty list, so its failure is still
  // reported.
  if (rows.empty() && !segments_always) return std::vector<Download>{};
  auto query = connection.prepare(segments_sql);
  // A value is bound to both statements or to neither, so the two SQL texts must each have one
  // placeholder or none.
  if (value) query->bind(1, *value);
  auto groups = read_segment_groups(*query);
  if (!groups) return fail(std::move(groups).error());
  return attach_segments(std::move(rows), std::move(groups).value());
}

}  // namespace

namespace {

// The row and all its segments, replaced in one transaction that takes the
// write lock at BEGIN: there the busy timeout waits for it, where a later
// upgrade from a read would be refused at once.
// The row and its segments, inside the caller's transaction.
void write_download_rows(PooledConnection& connection, const Download& download, bool keep_status) {
  const std::string id = uuid_text(download.id);
  {
    auto upsert = connection.prepare(keep_status ? upsert_keeping_status_sql : upsert_download_sql);
    bind_download(*upsert, download);
    upsert->exec();
  }
  {
    // Old segments are deleted instead of updated because a new plan may have fewer. If eight were
    // stored and the record now has four, updating by index would leave four stale rows behind.
    // The caller's transaction keeps others from seeing the download between the delete and the
    // inserts.
    auto remove = connection.prepare(delete_segments_sql);
    remove->bind(1, id);
    remove->exec();
  }
  for (const Segment& segment : download.segments) {
    auto insert = connection.prepare(insert_segment_sql);
    insert->bind(1, id);
    insert->bind(2, static_cast<std::int64_t>(segment.index));
    insert->bind(3, stored_u64(segment.start));
    insert->bind(4, stored_u64(segment.end));
    insert->bind(5, stored_u64(segment.downloaded));
    insert->bind(6, static_cast<std::int64_t>(segment.complete ? 1 : 0));
    // temp_file_path is bound as NULL.
    insert->bind(7);
    insert->exec();
  }
}

void write_download(PooledConnection& connection, const Download& download,
                    bool keep_status = false) {
  SQLite::Transaction transaction(connection.db(), SQLite::TransactionBehavior::IMMEDIATE);
  write_download_rows(connection, download, keep_status);
  // An exception before this line skips the commit, and the transaction's destructor rolls back.
  // The stored row and its old segments then stay as they were.
  transaction.commit();
}

// Commits on this connection wait for the disk while it lives.
class DurableCommits {
 public:
  // The setting belongs to the connection, not to the database file, and SQLite does not let it
  // change inside a transaction. An object of this class must therefore exist before the
  // transaction begins.
  explicit DurableCommits(SQLite::Database& db) : db_(db) { db_.exec("PRAGMA synchronous = FULL"); }
  DurableCommits(const DurableCommits&) = delete;
  DurableCommits& operator=(const DurableCommits&) = delete;
  // Connections are pooled, so the setting must be put back before the next user gets this one.
  // tryExec() returns a code instead of throwing, which a destructor needs.
  ~DurableCommits() { (void)db_.tryExec("PRAGMA synchronous = NORMAL"); }

 private:
  SQLite::Database& db_;
};

}  // namespace

CoreStatus Persistence::save_download(const Download& download) {
  return save_row(download, /*keep_status=*/false);
}

CoreStatus Persistence::save_download_keeping_status(const Download& download) {
  return save_row(download, /*keep_status=*/true);
}

// The common path of both single-row saves. An id not stored yet is inserted with the record's
// status even when keep_status is set.
CoreStatus Persistence::save_row(const Download& download, bool keep_status) {
  // Runs once, ahead of the part that may be retried.
  progress_.forget(download.id);
  // The lambda may run more than once, so it changes nothing but the database. Each attempt takes
  // its own connection and gives it back on return. Exceptions are turned into a status inside it,
  // because that returned value is what the retry has to judge.
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      write_download(*connection, download, keep_status);
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// Saves the records in one transaction, so they are stored together or not at all: a failure at
// the third of five also undoes the first two. One commit serves the whole batch.
CoreStatus Persistence::save_downloads(std::span<const Download> downloads) {
  for (const Download& download : downloads) progress_.forget(download.id);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      SQLite::Transaction transaction(connection->db(), SQLite::TransactionBehavior::IMMEDIATE);
      for (const Download& download : downloads) {
        write_download_rows(*connection, download, /*keep_status=*/false);
      }
      transaction.commit();
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

CoreStatus Persistence::save_completed_download(const Download& download) {
  progress_.forget(download.id);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      // Declared before write_download() opens its transaction and destroyed after the commit, but
      // while the connection is still held. That order makes the commit wait for the disk and
      // restores the setting before the connection goes back.
      const DurableCommits durable(connection->db());
      write_download(*connection, download);
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// An unknown id is a success with an empty optional, so callers can tell "not stored" from a
// failed read.
CoreResult<std::optional<Download>> Persistence::get_download(const Uuid& id) {
  return retry_while_busy([&]() -> CoreResult<std::optional<Download>> {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    const std::string id_text = uuid_text(id);
    try {
      std::vector<ConvertedRow> rows;
      {
        auto query = connection->prepare(select_download_sql);
        query->bind(1, id_text);
        rows = convert_download_rows(*query);
      }
      // Leaves before the segment query, so segments without a download are not looked for.
      if (rows.empty()) return std::optional<Download>{};
      SegmentGroups groups;
      {
        auto query = connection->prepare(select_download_segments_sql);
        query->bind(1, id_text);
        auto read = read_segment_groups(*query);
        if (!read) return fail(std::move(read).error());
        groups = std::move(read).value();
      }
      auto downloads = attach_segments(std::move(rows), std::move(groups));
      if (!downloads) return fail(std::move(downloads).error());
      // front() is valid here: rows was not empty, and attach_segments() returns one download for
      // each row or an error.
      return std::optional<Download>{std::move(downloads->front())};
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
  });
}

// Writes the status and error without touching progress or segments. An id that is not stored
// changes nothing and still answers success.
CoreStatus Persistence::update_status(const Uuid& id, DownloadStatus status,
                                      const std::optional<std::string>& error) {
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto update = connection->prepare(update_status_sql);
      const std::string status_text = download_status_text(status);
      update->bind(1, status_text);
      // Without an error NULL is bound, so a message from an earlier failure is cleared by the
      // next status change.
      bind_optional_text(*update, 2, error);
      // The status is bound a second time for the CASE, which compares it with 'completed'.
      update->bind(3, status_text);
      // The time is bound for any status, but the CASE uses it just for a completed one. Going
      // from completed to another status keeps the old completion time.
      update->bind(4, store_time_text(utc_now()));
      update->bind(5, uuid_text(id));
      update->exec();
    } catch (const std::exception& failure) {
      return fail(database_error(failure));
    }
    return Unit{};
  });
}

namespace {

// The shared write for single and batched segment updates. The row type serves as a plain carrier
// of ids and count; the complete argument decides what the flag becomes.
void exec_segment_update(PooledConnection& connection, const CompletedSegment& row, bool complete) {
  auto update = connection.prepare(update_segment_sql);
  update->bind(1, stored_u64(row.downloaded));
  update->bind(2, static_cast<std::int64_t>(complete ? 1 : 0));
  update->bind(3, uuid_text(row.download_id));
  update->bind(4, static_cast<std::int64_t>(row.index));
  update->exec();
}

}  // namespace

CoreStatus Persistence::update_segment(const Uuid& download_id, std::uint32_t index,
                                       std::uint64_t downloaded, bool complete) {
  // A finished segment takes a different way: it is handed to completions_ and its answer
  // returned. The code below therefore deals with unfinished segments alone, which is why it
  // passes a fixed false.
  if (complete) return completions_.store({download_id, index, downloaded});
  progress_.forget_segment(download_id, index);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      exec_segment_update(*connection, {download_id, index, downloaded}, false);
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// Marks a batch of segments complete with a single commit, instead of one commit per segment. If
// one update throws, none of the batch is marked.
CoreStatus Persistence::write_complete_segments(std::span<const CompletedSegment> rows) {
  progress_.forget_completing_segments(rows);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      // Begins with the write lock, like the saves above, because the transaction does nothing but
      // write.
      SQLite::Transaction transaction(connection->db(), SQLite::TransactionBehavior::IMMEDIATE);
      for (const CompletedSegment& row : rows) exec_segment_update(*connection, row, true);
      transaction.commit();
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// Sets the count whatever the status is, and leaves the size alone; store_last_count() differs in
// both.
CoreStatus Persistence::update_downloaded(const Uuid& id, std::uint64_t downloaded) {
  progress_.forget_downloaded(id);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto update = connection->prepare(update_downloaded_sql);
      update->bind(1, stored_u64(downloaded));
      update->bind(2, uuid_text(id));
      update->exec();
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// The count and, when known, the total are written in one statement. For a completed download the
// WHERE clause matches nothing, and the call still answers success.
CoreStatus Persistence::store_last_count(const Uuid& id, std::uint64_t downloaded,
                                         std::optional<std::uint64_t> total) {
  progress_.forget_downloaded(id);
  return retry_while_busy([&]() -> CoreStatus {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto update = connection->prepare(store_last_count_sql);
      update->bind(1, stored_u64(downloaded));
      bind_optional_u64(*update, 2, total);
      update->bind(3, uuid_text(id));
      update->exec();
    } catch (const std::exception& error) {
      return fail(database_error(error));
    }
    return Unit{};
  });
}

// Makes one attempt: a busy database is reported to the caller, as there is no retry here.
// Deleting an id that is not stored is a success.
CoreStatus Persistence::delete_download_record(const Uuid& id) {
  progress_.forget(id);
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto remove = connection->prepare(delete_download_sql);
    remove->bind(1, uuid_text(id));
    remove->exec();
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
  return Unit{};
}

// Newest downloads come first. An unknown or empty queue gives an empty list after one query.
CoreResult<std::vector<Download>> Persistence::get_queue_downloads(const Uuid& queue_id) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    return list_downloads(*connection, select_queue_downloads_sql, select_queue_segments_sql,
                          uuid_text(queue_id));
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

CoreResult<std::vector<Download>> Persistence::get_queue_downloads_in(
    const Uuid& queue_id, const std::vector<DownloadStatus>& statuses) {
  // No status can match, so the answer is known without a connection or a query.
  if (statuses.empty()) return std::vector<Download>{};
  // The status texts are the store's own words, never outside input.
  std::string among;
  for (const DownloadStatus status : statuses) {
    // Each text is quoted, with a comma before all but the first, giving a list of the form
    // 'a','b' for two statuses.
    among += fmt::format("{}'{}'", among.empty() ? "" : ",", download_status_text(status));
  }
  // Both queries are built from this one filter, so they cannot drift apart. Its single
  // placeholder is the queue id, the one value list_downloads() binds to each.
  const std::string filter = "queue_id = ? AND status IN (" + among + ")";
  const std::string downloads_sql =
      "SELECT * FROM downloads WHERE " + filter + " ORDER BY created_at DESC";
  const std::string segments_sql =
      "SELECT * FROM segments WHERE download_id IN (SELECT id FROM downloads WHERE " + filter +
      ")\nORDER BY download_id, segment_index";
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    // The SQL strings are locals that outlive this call, so the pointers from c_str() stay valid
    // while the statements are prepared.
    return list_downloads(*connection, downloads_sql.c_str(), segments_sql.c_str(),
                          uuid_text(queue_id));
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

CoreResult<std::vector<Download>> Persistence::get_downloads_with_status(DownloadStatus status) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    return list_downloads(*connection, select_status_downloads_sql, select_status_segments_sql,
                          std::string(download_status_text(status)));
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

CoreResult<std::vector<Download>> Persistence::get_all_downloads() {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    // Neither SQL text has a placeholder, hence no value. The segment query reads the whole table,
    // and it runs even when there are no downloads.
    return list_downloads(*connection, select_all_downloads_sql, select_all_segments_sql,
                          std::nullopt, /*segments_always=*/true);
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

CoreResult<std::uint64_t> Persistence::count_downloads() {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto query = connection->prepare(count_downloads_sql);
    // COUNT(*) yields exactly one row, even for an empty table, so the step's answer need not be
    // checked.
    query->executeStep();
    return static_cast<std::uint64_t>(query->getColumn(0).getInt64());
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

// Works in two passes: pick sees each distinct filename once, and then the ids are fetched for the
// names it accepted. A thousand downloads sharing three names cost three calls. pick runs while a
// connection is held and the name query is open.
CoreResult<std::vector<Uuid>> Persistence::ids_named_where(
    const std::function<bool(std::string_view)>& pick) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    std::vector<std::string> picked;
    {
      auto names = connection->prepare(select_names_sql);
      while (names->executeStep()) {
        const SQLite::Column column = names->getColumn(0);
        // A value that is not text cannot be a filename, so it is passed over without failing the
        // search.
        if (!column.isText()) continue;
        // Read in place: a long history's names are looked at, not copied.
        const std::string_view name(column.getText(), static_cast<std::size_t>(column.getBytes()));
        // The view points into the statement's memory, which the next step may overwrite, so an
        // accepted name is copied at once.
        if (pick(name)) picked.emplace_back(name);
      }
    }
    std::vector<Uuid> found;
    for (const std::string& name : picked) {
      auto ids = connection->prepare(select_named_sql);
      ids->bind(1, name);
      while (ids->executeStep()) {
        const SQLite::Column column = ids->getColumn(0);
        if (!column.isText()) continue;
        // A damaged id is left out and the others are still returned. As the picked names are
        // distinct, a row is found under one of them only.
        if (const std::optional<Uuid> id = parse_uuid(column.getString())) found.push_back(*id);
      }
    }
    return found;
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

// Looks up the rows with this filename and then compares folders in code, because two different
// texts can name the same directory. The first match ends the search.
CoreResult<bool> Persistence::filename_taken(const std::string& filename,
                                             const std::filesystem::path& folder,
                                             const std::optional<Uuid>& leave_out) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto query = connection->prepare(select_named_sql);
    query->bind(1, filename);
    const RowReader reader(*query, "downloads");
    const ColumnRef id_column = find_column(*query, "id");
    const ColumnRef destination_column = find_column(*query, "destination");
    while (query->executeStep()) {
      auto destination = reader.text(destination_column);
      if (!destination) continue;  // a damaged row names no folder
      const std::filesystem::path stored(std::move(destination).value());
      // Identical texts settle the question cheaply; same_directory_path() is asked just when they
      // differ.
      if (stored.native() != folder.native() && !same_directory_path(stored, folder)) continue;
      if (leave_out) {
        auto id = reader.text(id_column);
        // Skips the download the caller is asking for, so it does not clash with itself. A row
        // whose id cannot be read or parsed does not equal leave_out and still counts as taking
        // the name.
        if (id && parse_uuid(*id) == *leave_out) continue;
      }
      return true;
    }
    return false;
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

// DISTINCT compares the stored texts, so one folder written in two ways comes back twice. The
// order is whatever the query yields.
CoreResult<std::vector<std::filesystem::path>> Persistence::destinations_with_status(
    DownloadStatus status) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto query = connection->prepare(select_status_folders_sql);
    query->bind(1, std::string(download_status_text(status)));
    const RowReader reader(*query, "downloads");
    const ColumnRef destination_column = find_column(*query, "destination");
    std::vector<std::filesystem::path> folders;
    while (query->executeStep()) {
      auto destination = reader.text(destination_column);
      // A destination that cannot be read is left out, and the rest of the list is still returned.
      if (destination) folders.emplace_back(std::move(destination).value());
    }
    return folders;
  } catch (const std::exception& error) {
    return fail(database_error(error));
  }
}

}  // namespace velmora
