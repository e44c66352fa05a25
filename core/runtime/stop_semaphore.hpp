#pragma once

// A counting semaphore whose waits give up when their unit of work is told to
// stop, so a paused or cancelled download never hangs waiting for a slot.
//
// Waiters are served in arrival order: a waiter that has queued longer is
// never overtaken by a newcomer, which keeps queue order meaningful when the
// semaphore limits how many downloads run at once.

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>
#include <utility>

namespace velmora {

class StopSemaphore {
 public:
  explicit StopSemaphore(std::size_t permits) : available_(permits) {}
  StopSemaphore(const StopSemaphore&) = delete;
  StopSemaphore& operator=(const StopSemaphore&) = delete;

  // Takes one permit, waiting for it when none is free. Returns false
  // without a permit when stop is requested before one was granted (also
  // when stop was already requested on entry, even if a permit is free).
  bool acquire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (stop.stop_requested()) return false;
    if (available_ > 0) {  // then nobody is left waiting: see grant_waiting
      --available_;
      return true;
    }
    auto self = waiters_.insert(waiters_.end(), Waiter{});
    changed_.wait(lock, stop, [&] { return self->granted; });
    const bool granted = self->granted;
    waiters_.erase(self);
    if (granted && stop.stop_requested()) {
      // Granted and stopped at once: hand the permit on rather than lose it.
      ++available_;
      grant_waiting();
      return false;
    }
    return granted;
  }

  bool try_acquire() {
    std::lock_guard lock(mutex_);
    if (available_ == 0) return false;
    --available_;
    return true;
  }

  void release(std::size_t count = 1) {
    std::lock_guard lock(mutex_);
    available_ += count;
    grant_waiting();
  }

  std::size_t available() const {
    std::lock_guard lock(mutex_);
    return available_;
  }

  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Waiter& waiter : waiters_) count += waiter.granted ? 0 : 1;
    return count;
  }

 private:
  struct Waiter {
    bool granted = false;
  };

  // Hands free permits to waiters in arrival order. Afterwards a free permit
  // means every waiter has been served. Caller holds the lock.
  void grant_waiting() {
    bool woke = false;
    for (Waiter& waiter : waiters_) {
      if (available_ == 0) break;
      if (waiter.granted) continue;
      waiter.granted = true;
      --available_;
      woke = true;
    }
    if (woke) changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::list<Waiter> waiters_;
  std::size_t available_;
};

// Holds one permit of a StopSemaphore and gives it back when destroyed.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept
      : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept {
    if (this != &other) {
      reset();
      semaphore_ = std::exchange(other.semaphore_, nullptr);
    }
    return *this;
  }
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { reset(); }

  // An empty permit when stop was requested first.
  static SemaphorePermit acquire(StopSemaphore& semaphore, std::stop_token stop) {
    SemaphorePermit permit;
    if (semaphore.acquire(std::move(stop))) permit.semaphore_ = &semaphore;
    return permit;
  }

  bool held() const { return semaphore_ != nullptr; }
  explicit operator bool() const { return held(); }

  void reset() {
    if (semaphore_ != nullptr) std::exchange(semaphore_, nullptr)->release();
  }

 private:
  StopSemaphore* semaphore_ = nullptr;
};

}  // namespace velmora
