#pragma once

// A read-write lock that grants its sides strictly in the order they were
// asked for: a waiting writer holds back every reader that asks after it.
// std::shared_mutex on glibc lets overlapping readers starve a writer, and
// the extension's pause must not wait for its own status polling to stop.
//
// Waiting is asynchronous: acquire() queues a callback and returns; the
// callback runs once the side is granted, on the thread that released the
// lock (or at once, on the caller's thread, when nothing is in the way).
// Callbacks should only hand work on (post it), never block.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velmora {

enum class LockSide { read, write };

class FifoRwLock {
 public:
  // Releases its side when destroyed; movable, so it can travel with work
  // handed to another thread.
  class Guard {
   public:
    Guard() = default;
    Guard(FifoRwLock* lock, LockSide side) : lock_(lock), side_(side) {}
    Guard(Guard&& other) noexcept : lock_(other.lock_), side_(other.side_) {
      other.lock_ = nullptr;
    }
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release();
    bool holds() const { return lock_ != nullptr; }

   private:
    FifoRwLock* lock_ = nullptr;
    LockSide side_ = LockSide::read;
  };

  using Granted = std::function<void(Guard)>;

  FifoRwLock() = default;
  FifoRwLock(const FifoRwLock&) = delete;
  FifoRwLock& operator=(const FifoRwLock&) = delete;

  void acquire(LockSide side, Granted granted);

  // Blocks the calling thread until granted; for tests and plain threads.
  Guard lock(LockSide side);

  // Drops every callback still waiting (their work is abandoned); for a
  // server that stops while requests wait.
  void cancel_waiters();

  std::size_t waiting() const;

 private:
  struct Waiter {
    LockSide side;
    Granted granted;
  };

  void release(LockSide side);
  // Caller holds mutex_; moves the waiters that can run now into `ready`.
  void grant_front(std::deque<Waiter>& ready);

  mutable std::mutex mutex_;
  std::deque<Waiter> waiters_;
  std::size_t readers_ = 0;
  bool writer_ = false;
};

}  // namespace velmora
