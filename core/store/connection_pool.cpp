#include "core/store/connection_pool.hpp"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace velmora {

namespace pool_detail {

int count_commit(void* counter) {
  static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
  return 0;  // let the commit go ahead
}

// An acquirer waiting in line; lives on its own stack.
struct Waiter {
  std::condition_variable wake;
  std::unique_ptr<Connection> connection;  // null with `granted`: a slot to open
  bool granted = false;
};

struct PoolState {
  PoolState(std::filesystem::path path, ConnectionPoolOptions opts)
      : file(std::move(path)), options(std::move(opts)) {
    if (!options.clock) options.clock = [] { return std::chrono::steady_clock::now(); };
  }

  std::chrono::steady_clock::time_point now() const { return options.clock(); }

  bool expired(const Connection& connection, std::chrono::steady_clock::time_point at) const {
    return at - connection.idle_since >= options.idle_timeout ||
           at - connection.opened_at >= options.max_lifetime;
  }

  // Moves the expired idle connections into `closing`; the caller destroys
  // them after unlocking, since closing a handle touches the file.
  void collect_expired(std::vector<std::unique_ptr<Connection>>& closing) {
    const auto at = now();
    for (auto it = idle.begin(); it != idle.end();) {
      if (expired(**it, at)) {
        closing.push_back(std::move(*it));
        it = idle.erase(it);
        --slots;
      } else {
        ++it;
      }
    }
  }

  std::unique_ptr<Connection> open_connection() const {
    auto db = std::make_unique<SQLite::Database>(
        file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
        static_cast<int>(options.busy_timeout.count()));
    db->exec("PRAGMA foreign_keys = ON");
    // In the write-ahead log (the store puts the file in it when it opens)
    // a commit is appended without waiting for the disk: a killed process
    // loses nothing, and a power cut at most the last commits, which the
    // part files on disk make good. The commits that must outlive a power
    // cut ask for the sync themselves (durable_commit).
    db->exec("PRAGMA synchronous = NORMAL");
    sqlite3_commit_hook(db->getHandle(), count_commit, &commits);
    if (options.on_open) options.on_open(*db);
    return std::make_unique<Connection>(std::move(db), options.statement_cache_capacity, now());
  }

  // Lends what is free to the waiters at the front of the line, one at a
  // time: each is woken alone, with its connection (or its reserved slot)
  // already in hand, so a return wakes one thread instead of every waiter.
  void serve_waiters() {
    while (!queue.empty()) {
      Waiter& first = *queue.front();
      if (!idle.empty()) {
        first.connection = std::move(idle.back());
        idle.pop_back();
      } else if (slots < options.max_connections) {
        ++slots;  // reserved; the waiter opens the connection outside the lock
      } else {
        return;
      }
      first.granted = true;
      queue.pop_front();
      first.wake.notify_one();
    }
  }

  const std::filesystem::path file;
  ConnectionPoolOptions options;

  mutable std::mutex mutex;
  // Connections lent out, lying idle, or being opened for an acquirer.
  std::size_t slots = 0;
  std::deque<std::unique_ptr<Connection>> idle;  // back: most recently returned
  std::deque<Waiter*> queue;                     // waiting acquirers, first come first
  mutable std::atomic<std::uint64_t> commits{0};
};

std::shared_ptr<SQLite::Statement> StatementCache::get(SQLite::Database& db,
                                                       const std::string& sql) {
  if (auto found = entries_.find(sql); found != entries_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second.position);
    return found->second.statement;
  }
  auto statement = std::make_shared<SQLite::Statement>(db, sql);
  if (capacity_ == 0) return statement;
  if (entries_.size() >= capacity_) {
    entries_.erase(recency_.back());
    recency_.pop_back();
  }
  recency_.push_front(sql);
  entries_.emplace(sql, Entry{statement, recency_.begin()});
  return statement;
}

}  // namespace pool_detail

namespace {

// SQLite answers a trivial query on any healthy handle; a handle that fails
// it is replaced before anyone sees it.
bool ping(SQLite::Database& db) {
  return db.tryExec("SELECT 1") == SQLITE_OK;
}

}  // namespace

CachedStatement::~CachedStatement() {
  if (!statement_) return;
  try {
    statement_->reset();
  } catch (const std::exception&) {
    // reset() repeats the last step's error; the statement is reusable anyway.
  }
  try {
    statement_->clearBindings();
  } catch (const std::exception&) {
  }
}

PooledConnection::PooledConnection(std::shared_ptr<pool_detail::PoolState> pool,
                                   std::unique_ptr<pool_detail::Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  give_back();
}

CachedStatement PooledConnection::prepare(const std::string& sql) {
  return CachedStatement(connection_->statements.get(*connection_->db, sql));
}

void PooledConnection::give_back() {
  if (!connection_ || !pool_) return;
  std::unique_ptr<pool_detail::Connection> closing;
  {
    std::lock_guard lock(pool_->mutex);
    // A connection left inside a transaction would hold the file's lock for
    // whoever gets it next; it is closed, which rolls the transaction back.
    const bool in_transaction = sqlite3_get_autocommit(connection_->db->getHandle()) == 0;
    const auto at = pool_->now();
    if (in_transaction || at - connection_->opened_at >= pool_->options.max_lifetime) {
      closing = std::move(connection_);
      --pool_->slots;
    } else {
      connection_->idle_since = at;
      pool_->idle.push_back(std::move(connection_));
    }
    pool_->serve_waiters();
  }
  closing.reset();
  pool_.reset();
}

ConnectionPool::ConnectionPool(std::filesystem::path file, ConnectionPoolOptions options)
    : state_(std::make_shared<pool_detail::PoolState>(std::move(file), std::move(options))) {
  if (state_->options.reap_interval.count() > 0) {
    reaper_ = std::jthread([state = state_](std::stop_token stop) {
      std::condition_variable_any wake;
      std::mutex mutex;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        wake.wait_for(lock, stop, state->options.reap_interval, [] { return false; });
        if (stop.stop_requested()) break;
        std::vector<std::unique_ptr<pool_detail::Connection>> closing;
        std::lock_guard state_lock(state->mutex);
        state->collect_expired(closing);
        state->serve_waiters();
      }
    });
  }
}

ConnectionPool::~ConnectionPool() {
  if (reaper_.joinable()) {
    reaper_.request_stop();
    reaper_.join();
  }
}

CoreResult<PooledConnection> ConnectionPool::acquire() {
  auto& state = *state_;
  const auto deadline = std::chrono::steady_clock::now() + state.options.acquire_timeout;
  std::unique_ptr<pool_detail::Connection> connection;
  std::vector<std::unique_ptr<pool_detail::Connection>> closing;
  {
    std::unique_lock lock(state.mutex);
    state.collect_expired(closing);
    // Nobody passes those already waiting: what is free goes to them first.
    pool_detail::Waiter waiter;
    state.queue.push_back(&waiter);
    state.serve_waiters();
    while (!waiter.granted) {
      if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout && !waiter.granted) {
        state.queue.erase(std::find(state.queue.begin(), state.queue.end(), &waiter));
        lock.unlock();
        closing.clear();
        return fail(CoreError::database("pool timed out while waiting for an open connection"));
      }
    }
    connection = std::move(waiter.connection);
  }
  closing.clear();

  if (connection && !ping(*connection->db)) connection.reset();
  if (!connection) {
    try {
      connection = state.open_connection();
    } catch (const std::exception& error) {
      {
        std::lock_guard lock(state.mutex);
        --state.slots;
        state.serve_waiters();
      }
      return fail(CoreError::database(error.what()));
    }
  }
  return PooledConnection(state_, std::move(connection));
}

void ConnectionPool::reap() {
  std::vector<std::unique_ptr<pool_detail::Connection>> closing;
  std::lock_guard lock(state_->mutex);
  state_->collect_expired(closing);
  state_->serve_waiters();
}

std::size_t ConnectionPool::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->slots;
}

std::size_t ConnectionPool::idle_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

std::uint64_t ConnectionPool::commits() const {
  return state_->commits.load(std::memory_order_relaxed);
}

std::size_t ConnectionPool::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace velmora
