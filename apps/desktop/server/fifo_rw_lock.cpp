/*
 * Holders are counted in readers_ and writer_, and whoever cannot enter at once queues in
 * waiters_, all under mutex_. A release admits waiters from the front and books their sides before
 * mutex_ is let go, so no newcomer slips in between. Callbacks run after that, because a Guard
 * dropped inside one locks mutex_ again.
 */
#include "apps/desktop/server/fifo_rw_lock.hpp"

#include <condition_variable>
#include <optional>

namespace velmora {

FifoRwLock::Guard& FifoRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = other.lock_;
    side_ = other.side_;
    other.lock_ = nullptr;
  }
  return *this;
}

void FifoRwLock::Guard::release() {
  if (lock_ == nullptr) return;
  FifoRwLock* lock = lock_;
  // Cleared first, so a second release() or the destructor does nothing.
  lock_ = nullptr;
  lock->release(side_);
}

void FifoRwLock::acquire(LockSide side, Granted granted) {
  {
    std::lock_guard lock(mutex_);
    const bool free_now =
        waiters_.empty() && (side == LockSide::read ? !writer_ : !writer_ && readers_ == 0);
    if (!free_now) {
      waiters_.push_back({side, std::move(granted)});
      return;
    }
    if (side == LockSide::read) {
      ++readers_;
    } else {
      writer_ = true;
    }
  }
  granted(Guard(this, side));
}

FifoRwLock::Guard FifoRwLock::lock(LockSide side) {
  std::mutex done_mutex;
  std::condition_variable done;
  std::optional<Guard> held;
  acquire(side, [&](Guard guard) {
    std::lock_guard lock(done_mutex);
    held.emplace(std::move(guard));
    // Notified under done_mutex: the waiter cannot return and destroy these locals until the
    // callback lets go.
    done.notify_one();
  });
  std::unique_lock lock(done_mutex);
  done.wait(lock, [&] { return held.has_value(); });
  return std::move(*held);
}

void FifoRwLock::grant_front(std::deque<Waiter>& ready) {
  // With read, read, write, read queued and the lock free, the first two enter, readers_ becomes
  // 2, and the write stops the loop.
  while (!waiters_.empty()) {
    Waiter& front = waiters_.front();
    if (front.side == LockSide::write) {
      if (writer_ || readers_ > 0 || !ready.empty()) return;
      writer_ = true;
      ready.push_back(std::move(front));
      waiters_.pop_front();
      return;
    }
    if (writer_) return;
    ++readers_;
    ready.push_back(std::move(front));
    waiters_.pop_front();
  }
}

void FifoRwLock::release(LockSide side) {
  std::deque<Waiter> ready;
  {
    std::lock_guard lock(mutex_);
    if (side == LockSide::read) {
      --readers_;
    } else {
      writer_ = false;
    }
    grant_front(ready);
  }
  for (auto& waiter : ready) waiter.granted(Guard(this, waiter.side));
}

void FifoRwLock::cancel_waiters() {
  // Destroyed after mutex_ is released, so destructors of captured state may use the lock.
  std::deque<Waiter> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(waiters_);
  }
}

std::size_t FifoRwLock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace velmora
