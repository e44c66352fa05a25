#include "core/store/progress_writes.hpp"

#include <SQLiteCpp/Transaction.h>

#include <exception>

#include "core/runtime/log.hpp"
#include "core/store/persistence.hpp"
#include "core/store/row_reader.hpp"

namespace velmora {

namespace {

// Only a download still running takes a count: a paused, finished or
// restarted one has had its last word stored already.
constexpr const char* downloaded_sql =
    "UPDATE downloads SET downloaded = ?, size = COALESCE(?, size)\n"
    "WHERE id = ? AND status = 'downloading'";
constexpr const char* segment_sql =
    "UPDATE segments SET downloaded_bytes = ?\n"
    "WHERE download_id = ? AND segment_index = ? AND complete = 0";

}  // namespace

ProgressWrites::ProgressWrites(ConnectionPool& pool, std::chrono::milliseconds period)
    : pool_(pool) {
  if (period.count() <= 0) return;
  writer_ = std::jthread([this, period](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      wake.wait_for(lock, stop, period, [] { return false; });
      if (stop.stop_requested()) break;
      (void)flush();
    }
  });
}

ProgressWrites::~ProgressWrites() {
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
  (void)flush();
}

void ProgressWrites::note_segment(const Uuid& id, std::uint32_t index, std::uint64_t downloaded) {
  std::lock_guard lock(noted_mutex_);
  noted_.segments[{id, index}] = downloaded;
}

void ProgressWrites::note_downloaded(const Uuid& id, std::uint64_t downloaded,
                                     std::optional<std::uint64_t> total) {
  std::lock_guard lock(noted_mutex_);
  noted_.downloads[id] = Count{downloaded, total};
}

void ProgressWrites::forget_segment(const Uuid& id, std::uint32_t index) {
  std::lock_guard write_lock(write_mutex_);
  std::lock_guard lock(noted_mutex_);
  noted_.segments.erase({id, index});
}

void ProgressWrites::forget_completing_segments(std::span<const CompletedSegment> rows) {
  std::lock_guard lock(noted_mutex_);
  for (const CompletedSegment& row : rows) noted_.segments.erase({row.download_id, row.index});
}

void ProgressWrites::forget_downloaded(const Uuid& id) {
  std::lock_guard write_lock(write_mutex_);
  std::lock_guard lock(noted_mutex_);
  noted_.downloads.erase(id);
}

void ProgressWrites::forget(const Uuid& id) {
  std::lock_guard write_lock(write_mutex_);
  std::lock_guard lock(noted_mutex_);
  noted_.downloads.erase(id);
  auto& segments = noted_.segments;
  segments.erase(segments.lower_bound({id, 0}), segments.upper_bound({id, UINT32_MAX}));
}

void ProgressWrites::keep_unwritten(Noted& unwritten) {
  std::lock_guard lock(noted_mutex_);
  // insert() leaves a newer count in place.
  noted_.segments.insert(unwritten.segments.begin(), unwritten.segments.end());
  noted_.downloads.insert(unwritten.downloads.begin(), unwritten.downloads.end());
}

bool ProgressWrites::flush() {
  {
    std::lock_guard lock(noted_mutex_);
    if (noted_.empty()) return true;
  }
  // The connection is waited for before anything is taken: a pause or a
  // save meanwhile only drops counts, it never waits behind this wait.
  auto connection = pool_.acquire();
  if (!connection) return failed(core_error_message(connection.error()));
  std::lock_guard write_lock(write_mutex_);
  Noted batch;
  {
    std::lock_guard lock(noted_mutex_);
    std::swap(batch, noted_);
  }
  if (batch.empty()) return true;
  try {
    SQLite::Transaction transaction(connection->db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& [key, downloaded] : batch.segments) {
      auto update = connection->prepare(segment_sql);
      update->bind(1, stored_u64(downloaded));
      update->bind(2, uuid_text(key.first));
      update->bind(3, static_cast<std::int64_t>(key.second));
      update->exec();
    }
    for (const auto& [id, count] : batch.downloads) {
      auto update = connection->prepare(downloaded_sql);
      update->bind(1, stored_u64(count.downloaded));
      bind_optional_u64(*update, 2, count.total);
      update->bind(3, uuid_text(id));
      update->exec();
    }
    transaction.commit();
  } catch (const std::exception& error) {
    keep_unwritten(batch);
    return failed(error.what());
  }
  succeeded();
  return true;
}

// Only the first failure of a run is logged, and the recovery that ends it:
// a store that refuses every batch would otherwise fill the log once a
// period, or, unlogged, leave the stored progress stale unseen.
bool ProgressWrites::failed(const std::string& why) {
  std::lock_guard lock(noted_mutex_);
  if (failures_++ == 0) {
    log::logger(persistence_log_target)
        ->warn("Failed to store the downloads' progress (kept for the next write): {}", why);
  }
  return false;
}

void ProgressWrites::succeeded() {
  std::lock_guard lock(noted_mutex_);
  if (failures_ == 0) return;
  log::logger(persistence_log_target)
      ->info("The downloads' progress is stored again after {} failed writes", failures_);
  failures_ = 0;
}

}  // namespace velmora
