#pragma once

// The engine-wide cap on downloads that transfer at once (the setting
// `max_concurrent_downloads`; 0: no cap). Ordinary downloads and streams
// alike take a slot before they start and give it back when they end,
// pause, fail or are cancelled (a download once its task has ended: its
// connections are open until then).
//
// A start that finds every slot taken waits here, by id, in the order the
// starts were asked. A freed slot goes to the first waiter at once (it is
// held for it, so no later start overtakes it), and the starter is called
// to run that waiter's start from its stored state (not before its wait is
// stored and announced, see take_announcing()); the waiter's own start then
// finds its slot held. The wait lives only in memory: after a restart
// the waiting downloads stay Queued until someone starts them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
  // it waits, keeping its place when it was waiting already; the caller
  // stores and announces that wait (Queued) itself, then calls
  // wait_announced(). A slot handed to `id` before that is held for it, but
  // its start runs only then: run at once, that start could store and
  // announce Downloading before the wait wrote and announced Queued over it.
  // (A take without that hold brought the race back; there is none.)
  bool take_announcing(const Uuid& id);
  // The wait that take_announcing() began is stored and announced, or given
  // up: a start held back for it runs now (release() drops it instead).
  void wait_announced(const Uuid& id);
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
  bool take_locked(const Uuid& id);
  // Gives free slots to the first waiters and runs their starts, after
  // letting go of `lock`.
  void hand_out(std::unique_lock<std::mutex>& lock);
  static void start_waiter(const Starter& starter, const Uuid& id);

  mutable std::mutex mutex_;
  std::uint32_t cap_;
  std::set<Uuid> held_;
  std::deque<Uuid> waiting_;
  // Waits not announced yet, by how many of their takers still announce.
  std::map<Uuid, std::uint32_t> announcing_;
  // Handed a slot while announcing: their starts run at wait_announced().
  std::set<Uuid> held_back_;
  Starter starter_;
};

}  // namespace velmora
