#pragma once

// A bounded pool of SQLite connections to one database file. SQLiteCpp has
// none, and the store needs one: every operation takes a connection for its
// duration, at most ten statements run at once, and the callers that wait
// are served in the order they arrived so that a busy download cannot starve
// a command. A returned connection goes straight to the first waiter, which
// alone is woken.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "types/core_error.hpp"

namespace velmora {

struct ConnectionPoolOptions {
  std::size_t max_connections = 10;
  // How long acquire() waits for a connection before it gives up.
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // How long a statement waits for another connection's lock.
  std::chrono::milliseconds busy_timeout{5'000};
  std::size_t statement_cache_capacity = 100;
  // How often idle and old connections are looked for; zero: only when the
  // pool is used (tests call reap() themselves).
  std::chrono::milliseconds reap_interval{30'000};
  // The clock of the idle and lifetime rules; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Runs on every newly opened connection after its pragmas (tests trace
  // the statements with it).
  std::function<void(SQLite::Database&)> on_open;
};

namespace pool_detail {

// Prepared statements of one connection, kept by their text; the least
// recently used one goes when the cache is full.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Throws SQLite::Exception when the text does not prepare.
  std::shared_ptr<SQLite::Statement> get(SQLite::Database& db, const std::string& sql);

 private:
  struct Entry {
    std::shared_ptr<SQLite::Statement> statement;
    std::list<std::string>::iterator position;
  };
  std::size_t capacity_;
  std::list<std::string> recency_;  // front: most recently used
  std::unordered_map<std::string, Entry> entries_;
};

struct Connection {
  Connection(std::unique_ptr<SQLite::Database> database, std::size_t cache_capacity,
             std::chrono::steady_clock::time_point now)
      : db(std::move(database)), statements(cache_capacity), opened_at(now), idle_since(now) {}

  std::unique_ptr<SQLite::Database> db;
  // Declared after db: statements must be finalised before the handle closes.
  StatementCache statements;
  std::chrono::steady_clock::time_point opened_at;
  std::chrono::steady_clock::time_point idle_since;
};

struct PoolState;

}  // namespace pool_detail

// A prepared statement borrowed from a connection's cache; reset and cleared
// of its bindings when it goes out of scope, so that an unfinished read never
// holds the file's shared lock.
class CachedStatement {
 public:
  explicit CachedStatement(std::shared_ptr<SQLite::Statement> statement)
      : statement_(std::move(statement)) {}
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  SQLite::Statement& operator*() { return *statement_; }
  SQLite::Statement* operator->() { return statement_.get(); }

 private:
  std::shared_ptr<SQLite::Statement> statement_;
};

// One connection lent by the pool; it goes back when the lease ends.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<pool_detail::PoolState> pool,
                   std::unique_ptr<pool_detail::Connection> connection);
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  SQLite::Database& db() { return *connection_->db; }
  // The connection's prepared statement for this text, ready to bind.
  // Throws SQLite::Exception when the text does not prepare.
  CachedStatement prepare(const std::string& sql);

 private:
  void give_back();

  std::shared_ptr<pool_detail::PoolState> pool_;
  std::unique_ptr<pool_detail::Connection> connection_;
};

class ConnectionPool {
 public:
  // Opens nothing yet: connections are opened on demand.
  ConnectionPool(std::filesystem::path file, ConnectionPoolOptions options);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A connection, or DatabaseError when none could be opened or none came
  // free within the acquire limit.
  CoreResult<PooledConnection> acquire();

  // Closes the idle connections that sat unused too long or grew too old.
  void reap();

  // For tests and diagnostics.
  std::size_t open_connections() const;
  std::size_t idle_connections() const;
  std::size_t waiting() const;
  // Write transactions committed on the pool's connections since it was
  // made (the benchmark's measure of the store's load).
  std::uint64_t commits() const;

 private:
  std::shared_ptr<pool_detail::PoolState> state_;
  std::jthread reaper_;
};

}  // namespace velmora
