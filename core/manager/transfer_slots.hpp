#pragma once

// The engine-wide cap on downloads that transfer at once (the setting
// `max_concurrent_downloads`; 0: no cap). Ordinary downloads and streams
// alike take a slot before they start and give it back when they end,
// pause, fail or are cancelled.
//
// A start that finds every slot taken waits here, by id, in the order the
// starts were asked. A freed slot goes to the first waiter at once (it is
// held for it, so no later start overtakes it), and the starter is called
// to run that waiter's start from its stored state; the waiter's own start
// then finds its slot held. The wait lives only in memory: after a restart
// the waiting downloads stay Queued until someone starts them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "types/uuid.hpp"

namespace velmora {

class TransferSlots {
 public:
  using Starter = std::function<void(const Uuid& id)>;

  explicit TransferSlots(std::uint32_t cap = 4) : cap_(cap) {}
  TransferSlots(const TransferSlots&) = delete;
  TransferSlots& operator=(const TransferSlots&) = delete;

  // Runs the start of a waiter that was given a slot. Called without any
  // lock held; it must hand the start off rather than wait for it.
  void set_starter(Starter starter);

  // True when `id` holds a slot: it already did, or one was free. Otherwise
  // it waits, keeping its place when it was waiting already.
  bool take(const Uuid& id);
  // Gives back the slot of `id`, if it holds one, and hands free slots to
  // the waiters.
  void release(const Uuid& id);
  // Takes `id` out of the wait; true when it was waiting.
  bool withdraw(const Uuid& id);
  // Lowering the cap stops nobody; raising it hands the new slots out.
  void set_cap(std::uint32_t cap);

  std::uint32_t cap() const;
  bool holds(const Uuid& id) const;
  bool is_waiting(const Uuid& id) const;
  std::vector<Uuid> waiting() const;
  std::size_t held_count() const;

 private:
  bool has_room() const { return cap_ == 0 || held_.size() < cap_; }
  // Gives free slots to the first waiters and runs their starts, after
  // letting go of `lock`.
  void hand_out(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::uint32_t cap_;
  std::set<Uuid> held_;
  std::deque<Uuid> waiting_;
  Starter starter_;
};

}  // namespace velmora
