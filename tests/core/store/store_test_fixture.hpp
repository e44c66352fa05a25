/*
 * Gives each test an open Persistence in its own directory, created by SetUp() and opened again by
 * reopen() when a test wants another secret store over the same data. The pool's on_open hook
 * attaches one shared StatementLog to the connections, so the record runs on across reopenings
 * until it is cleared.
 */
#pragma once

// A store in a fresh temporary data directory, and a recorder of the SQL
// statements its connections run.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"

namespace velmora::testing_store {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-store-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the string holds the
    // real path only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // Selects the overload that reports errors instead of throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every statement text the traced connections start, in order.
class StatementLog {
 public:
  void attach(SQLite::Database& db) {
    // SQLite keeps the bare pointer to this log, so the log must outlive the connection's tracing.
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &StatementLog::on_statement, this);
  }
  // The statements seen, without the pool's health checks.
  std::vector<std::string> statements() const {
    std::lock_guard lock(mutex_);
    return statements_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    statements_.clear();
  }

 private:
  static int on_statement(unsigned, void* context, void*, void* text) {
    auto* self = static_cast<StatementLog*>(context);
    std::string sql = static_cast<const char*>(text);
    if (sql == "SELECT 1") return 0;
    std::lock_guard lock(self->mutex_);
    self->statements_.push_back(std::move(sql));
    return 0;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> statements_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(make_memory_secret_store()); }

  void reopen(std::shared_ptr<SecretStore> secrets) {
    // Drops the fixture's hold on the old store before the same directory is opened again.
    store_.reset();
    secrets_ = secrets;
    PersistenceOptions options;
    // The hook holds its own shared_ptr, so the log lives at least as long as the hook does.
    options.pool.on_open = [log = log_](SQLite::Database& db) { log->attach(db); };
    auto opened = Persistence::open(dir_.path(), std::move(secrets), std::move(options));
    ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
    store_ = std::move(opened).value();
  }

  // Runs one statement on a pooled connection of the store (raw access).
  void exec(const std::string& sql) {
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec(sql);
  }

  // Declared first and so destroyed last: the directory is removed after the fixture has let go of
  // the store.
  TempDir dir_;
  std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<Persistence> store_;
};

}  // namespace velmora::testing_store
