#pragma once

// A bounded broadcast channel: every receiver sees every value sent after it
// subscribed, in send order, each once.
//
// The values live in one ring of `capacity` slots shared by all receivers;
// each receiver only keeps the sequence number of the next value it wants.
// A sender never waits for receivers: when the ring is full the oldest value
// is overwritten, and a receiver that had not read it yet is told how many
// values it lost (`Lagged`) before it carries on with the oldest value still
// held. A slow receiver therefore only ever hurts itself, and memory stays
// bounded by the capacity.
//
// Senders are copyable handles; the channel closes when the last one is
// destroyed. A receiver then drains what is still buffered for it and after
// that receives `Closed` on every call.
//
// Receive calls return a `Received<T>`:
//   recv()                 value, Lagged or Closed; blocks until one of them
//   recv(stop)             as recv(), or Stopped once stop is requested
//   recv_for(timeout)      as recv(), or Empty when the timeout passed
//   recv_for(stop, timeout) as recv(stop), or Empty when the timeout passed
//   try_recv()             as recv(), or Empty when nothing is ready now
// Values win over Stopped: a receiver asked to stop still gets a value that
// is already waiting for it.

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace velmora {

template <typename T>
class Received {
 public:
  enum class Kind { Value, Lagged, Closed, Stopped, Empty };

  static Received value_of(T value) { return Received(Kind::Value, std::move(value), 0); }
  static Received lagged_by(std::uint64_t missed) { return Received(Kind::Lagged, {}, missed); }
  static Received closed() { return Received(Kind::Closed, {}, 0); }
  static Received stopped() { return Received(Kind::Stopped, {}, 0); }
  static Received empty() { return Received(Kind::Empty, {}, 0); }

  Kind kind() const { return kind_; }
  bool has_value() const { return kind_ == Kind::Value; }
  bool is_lagged() const { return kind_ == Kind::Lagged; }
  bool is_closed() const { return kind_ == Kind::Closed; }
  bool is_stopped() const { return kind_ == Kind::Stopped; }
  bool is_empty() const { return kind_ == Kind::Empty; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return *value_;
  }
  const T& value() const& {
    assert(has_value());
    return *value_;
  }
  T&& value() && {
    assert(has_value());
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // How many values this receiver lost; meaningful for Lagged only.
  std::uint64_t missed() const { return missed_; }

 private:
  Received(Kind kind, std::optional<T> value, std::uint64_t missed)
      : kind_(kind), value_(std::move(value)), missed_(missed) {}

  Kind kind_;
  std::optional<T> value_;
  std::uint64_t missed_;
};

template <typename T>
class BroadcastSender;
template <typename T>
class BroadcastReceiver;
template <typename T>
BroadcastSender<T> make_broadcast(std::size_t capacity);

namespace detail {

template <typename T>
class BroadcastState {
 public:
  explicit BroadcastState(std::size_t capacity) : slots_(capacity) { assert(capacity > 0); }

  std::size_t send(T value) {
    std::optional<T> evicted;  // destroyed after the lock is released
    std::size_t receivers = 0;
    {
      std::lock_guard lock(mutex_);
      receivers = receivers_;
      if (receivers == 0) return 0;
      Slot& slot = slots_[tail_ % slots_.size()];
      evicted = std::move(slot.value);
      slot.value = std::move(value);
      slot.unread = receivers;
      ++tail_;
    }
    ready_.notify_all();
    return receivers;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    bool closed = false;
    {
      std::lock_guard lock(mutex_);
      closed = --senders_ == 0;
    }
    if (closed) ready_.notify_all();
  }

  // Returns the sequence number of the first value the new receiver sees.
  std::uint64_t add_receiver() {
    std::lock_guard lock(mutex_);
    ++receivers_;
    return tail_;
  }

  void remove_receiver(std::uint64_t next) {
    std::vector<std::optional<T>> released;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    --receivers_;
    // Values this receiver never read no longer wait for it.
    for (std::uint64_t seq = std::max(next, oldest_held()); seq < tail_; ++seq) {
      Slot& slot = slots_[seq % slots_.size()];
      if (--slot.unread == 0) {
        released.push_back(std::move(slot.value));
        slot.value.reset();
      }
    }
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(mutex_);
    return receivers_;
  }

  Received<T> try_recv(std::uint64_t& next) {
    std::unique_lock lock(mutex_);
    return take(next);
  }

  Received<T> recv(std::uint64_t& next) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return ready_for(next); });
    return take(next);
  }

  Received<T> recv(std::uint64_t& next, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return ready_for(next); })) return Received<T>::stopped();
    return take(next);
  }

  template <typename Rep, typename Period>
  Received<T> recv_for(std::uint64_t& next, std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return ready_for(next); });
    return take(next);
  }

  template <typename Rep, typename Period>
  Received<T> recv_for(std::uint64_t& next, std::stop_token stop,
                       std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, stop, timeout, [&] { return ready_for(next); })) {
      return stop.stop_requested() ? Received<T>::stopped() : Received<T>::empty();
    }
    return take(next);
  }

 private:
  struct Slot {
    std::optional<T> value;
    std::size_t unread = 0;  // receivers that still have to read this value
  };

  std::uint64_t oldest_held() const { return tail_ > slots_.size() ? tail_ - slots_.size() : 0; }

  bool ready_for(std::uint64_t next) const { return next < tail_ || senders_ == 0; }

  // Caller holds the lock.
  Received<T> take(std::uint64_t& next) {
    const std::uint64_t oldest = oldest_held();
    if (next < oldest) {
      const std::uint64_t missed = oldest - next;
      next = oldest;
      return Received<T>::lagged_by(missed);
    }
    if (next < tail_) {
      Slot& slot = slots_[next % slots_.size()];
      ++next;
      if (--slot.unread == 0) {
        T value = std::move(*slot.value);
        slot.value.reset();
        return Received<T>::value_of(std::move(value));
      }
      return Received<T>::value_of(*slot.value);
    }
    if (senders_ == 0) return Received<T>::closed();
    return Received<T>::empty();
  }

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::vector<Slot> slots_;
  std::uint64_t tail_ = 0;  // sequence number of the next value sent
  std::size_t senders_ = 0;
  std::size_t receivers_ = 0;
};

}  // namespace detail

// The receiving end. Move-only; destroying it releases its unread values.
template <typename T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  Received<T> recv() { return state_->recv(next_); }
  Received<T> recv(std::stop_token stop) { return state_->recv(next_, std::move(stop)); }
  Received<T> try_recv() { return state_->try_recv(next_); }
  template <typename Rep, typename Period>
  Received<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return state_->recv_for(next_, timeout);
  }
  template <typename Rep, typename Period>
  Received<T> recv_for(std::stop_token stop, std::chrono::duration<Rep, Period> timeout) {
    return state_->recv_for(next_, std::move(stop), timeout);
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)), next_(state_->add_receiver()) {}

  void release() {
    if (state_) state_->remove_receiver(next_);
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_;
};

// The sending end. Copies share the channel; the last one to go closes it.
template <typename T>
class BroadcastSender {
 public:
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() {
    if (state_) state_->remove_sender();
  }

  // Hands a copy of `value` to every current receiver without waiting.
  // Returns how many receivers there were; 0 means the value was dropped.
  std::size_t send(T value) const { return state_->send(std::move(value)); }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const { return state_->receiver_count(); }

 private:
  friend BroadcastSender make_broadcast<T>(std::size_t capacity);

  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    state_->add_sender();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

// Creates a channel whose ring holds `capacity` values (at least 1).
template <typename T>
BroadcastSender<T> make_broadcast(std::size_t capacity) {
  return BroadcastSender<T>(
      std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity));
}

}  // namespace velmora
