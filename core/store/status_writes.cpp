/*
 * Runs small statements on the downloads table: a conditional status write, a speed limit write,
 * and status reads for one id or many. Each function acquires its own connection from the store,
 * binds its values and turns SQLiteCpp's exceptions into database errors. The status functions do
 * this inside retry_while_busy, with the acquire and the prepare in the retried part, so an
 * attempt never reuses the statement of the one before; the speed limit write runs once.
 */
#include "core/store/status_writes.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/store/busy_retry.hpp"
#include "core/store/row_reader.hpp"

namespace velmora {

namespace {

constexpr const char* update_speed_limit_sql = "UPDATE downloads SET speed_limit = ? WHERE id = ?";
constexpr const char* select_status_sql = "SELECT status FROM downloads WHERE id = ?";

// "UPDATE downloads SET status = ?, error = ? WHERE id = ? AND status NOT IN (?, ...)"
std::string conditional_status_sql(std::size_t kept) {
  // The condition is part of the UPDATE itself, so test and write are one step. Reading the status
  // first and writing afterwards would leave a gap in which the download's task could store its
  // outcome and have it overwritten.
  std::string sql = "UPDATE downloads SET status = ?, error = ? WHERE id = ?";
  // With nothing to keep, the row is matched by its id alone.
  if (kept == 0) return sql;
  sql += " AND status NOT IN (";
  for (std::size_t i = 0; i < kept; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  return sql;
}

// "SELECT id, status FROM downloads WHERE id IN (?, ...)"
std::string statuses_sql(std::size_t count) {
  std::string sql = "SELECT id, status FROM downloads WHERE id IN (";
  // A count of 3 gives "IN (?, ?, ?)". The caller passes 1 to 100.
  for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

// Bounds the placeholders in one statement, as SQLite limits how many it accepts.
constexpr std::size_t statuses_per_query = 100;

}  // namespace

CoreResult<bool> update_status_unless(Persistence& store, const Uuid& id, DownloadStatus status,
                                      const std::optional<std::string>& error,
                                      const std::vector<DownloadStatus>& keep) {
  return retry_while_busy([&]() -> CoreResult<bool> {
    auto connection = store.acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto update = connection->prepare(conditional_status_sql(keep.size()));
      update->bind(1, download_status_text(status));
      if (error) {
        update->bind(2, *error);
      } else {
        // Binds NULL, so an error text left from an earlier status is cleared.
        update->bind(2);
      }
      update->bind(3, uuid_text(id));
      // Indexes 1 to 3 are status, error and id; the kept statuses follow. Two of them take 4 and
      // 5, matching the placeholders conditional_status_sql made for keep.size().
      int index = 4;
      for (const DownloadStatus kept : keep) update->bind(index++, download_status_text(kept));
      // exec() returns the number of rows changed. SQLite counts a matched row even when its new
      // values equal the old ones, so repeating the same write still gives true.
      return update->exec() > 0;
    } catch (const std::exception& failure) {
      return fail(CoreError::database(failure.what()));
    }
  });
}

CoreResult<bool> update_speed_limit(Persistence& store, const Uuid& id,
                                    std::optional<std::uint64_t> speed_limit) {
  auto connection = store.acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto update = connection->prepare(update_speed_limit_sql);
    if (speed_limit) {
      update->bind(1, stored_u64(*speed_limit));
    } else {
      update->bind(1);
    }
    update->bind(2, uuid_text(id));
    return update->exec() > 0;
  } catch (const std::exception& failure) {
    return fail(CoreError::database(failure.what()));
  }
}

CoreResult<std::optional<DownloadStatus>> get_download_status(Persistence& store, const Uuid& id) {
  return retry_while_busy([&]() -> CoreResult<std::optional<DownloadStatus>> {
    auto connection = store.acquire();
    if (!connection) return fail(std::move(connection).error());
    try {
      auto query = connection->prepare(select_status_sql);
      query->bind(1, uuid_text(id));
      // A missing row is a successful read with an empty optional, not an error.
      if (!query->executeStep()) return std::optional<DownloadStatus>{};
      const SQLite::Column column = query->getColumn(0);
      // A column that does not hold text is handed to the parser as an empty string rather than
      // converted, so a number is not read as a status.
      const std::string text = column.isText() ? column.getString() : std::string();
      const std::optional<DownloadStatus> status = parse_download_status(text);
      if (!status) return fail(CoreError::database("downloads.status holds an unknown status"));
      return std::optional<DownloadStatus>{*status};
    } catch (const std::exception& failure) {
      return fail(CoreError::database(failure.what()));
    }
  });
}

CoreResult<std::map<Uuid, DownloadStatus>> get_download_statuses(Persistence& store,
                                                                 const std::vector<Uuid>& ids) {
  // Filled across separate queries, so the result is not one snapshot: a status may change between
  // two batches.
  std::map<Uuid, DownloadStatus> statuses;
  for (std::size_t first = 0; first < ids.size(); first += statuses_per_query) {
    // The last batch may be shorter: 250 ids are read as 100, 100 and 50.
    const std::size_t count = std::min(statuses_per_query, ids.size() - first);
    // The retry covers one batch, so those already read are not queried again.
    auto read = retry_while_busy([&]() -> CoreStatus {
      auto connection = store.acquire();
      if (!connection) return fail(std::move(connection).error());
      try {
        auto query = connection->prepare(statuses_sql(count));
        for (std::size_t i = 0; i < count; ++i) {
          query->bind(static_cast<int>(i + 1), uuid_text(ids[first + i]));
        }
        while (query->executeStep()) {
          const std::optional<Uuid> id = parse_uuid(query->getColumn(0).getString());
          const SQLite::Column column = query->getColumn(1);
          const std::optional<DownloadStatus> status =
              parse_download_status(column.isText() ? column.getString() : std::string());
          if (!id || !status) {
            return fail(CoreError::database("downloads holds an unknown id or status"));
          }
          // Assigning instead of only inserting lets a retried batch replace what its interrupted
          // attempt had already put in.
          statuses.insert_or_assign(*id, *status);
        }
        return Unit{};
      } catch (const std::exception& failure) {
        return fail(CoreError::database(failure.what()));
      }
    });
    // One failed batch fails the whole call, and the statuses gathered so far are dropped.
    if (!read) return fail(std::move(read).error());
  }
  return statuses;
}

}  // namespace velmora
