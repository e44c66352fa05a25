/*
 * Shares out a limited number of transfer slots among download ids, first come first served, with
 * all state under one mutex. A refused id joins waiting_, and its caller must follow
 * take_announcing() with wait_announced(). release() and set_cap() can make room, and both go
 * through hand_out(), which moves waiters into held_. Starts run with the mutex let go, so a
 * starter may call back into this class.
 */
#include "core/manager/transfer_slots.hpp"

#include <algorithm>
#include <utility>

#include "core/runtime/log.hpp"

namespace velmora {

void TransferSlots::set_starter(Starter starter) {
  std::lock_guard lock(mutex_);
  starter_ = std::move(starter);
}

// The caller must hold mutex_. Asking again is harmless: a holder keeps its slot and a waiter its
// place.
bool TransferSlots::take_locked(const Uuid& id) {
  if (held_.contains(id)) return true;
  // A slot freed while others wait is already theirs, so room with waiters
  // means only that their starts are under way.
  if (has_room() && waiting_.empty()) {
    held_.insert(id);
    return true;
  }
  if (std::find(waiting_.begin(), waiting_.end(), id) == waiting_.end()) waiting_.push_back(id);
  return false;
}

bool TransferSlots::take_announcing(const Uuid& id) {
  std::lock_guard lock(mutex_);
  if (take_locked(id)) return true;
  // A count rather than a flag, since two starts of one id can both be refused. After two refusals
  // the first wait_announced() lowers it to 1 and returns; the second reaches 0 and goes on.
  ++announcing_[id];
  return false;
}

void TransferSlots::wait_announced(const Uuid& id) {
  std::unique_lock lock(mutex_);
  const auto found = announcing_.find(id);
  if (found == announcing_.end()) return;
  // Another start of the same id still has its Queued to announce.
  if (--found->second > 0) return;
  announcing_.erase(found);
  // Nothing was held back, so there is no start to run. If the id still waits, hand_out() will
  // start it directly, as it is no longer in announcing_.
  if (held_back_.erase(id) == 0) return;
  const Starter starter = starter_;
  lock.unlock();
  start_waiter(starter, id);
}

void TransferSlots::release(const Uuid& id) {
  std::unique_lock lock(mutex_);
  // Cleared even before the slot is looked up, so that a later wait_announced() cannot start a
  // download that gave its slot back.
  held_back_.erase(id);
  if (held_.erase(id) == 0) return;
  hand_out(lock);
}

bool TransferSlots::withdraw(const Uuid& id) {
  std::lock_guard lock(mutex_);
  const auto found = std::find(waiting_.begin(), waiting_.end(), id);
  if (found == waiting_.end()) return false;
  waiting_.erase(found);
  return true;
}

void TransferSlots::set_cap(std::uint32_t cap) {
  std::unique_lock lock(mutex_);
  cap_ = cap;
  // After lowering the cap from 4 to 2 with four slots held, the first two releases free nothing;
  // the third leaves one held and lets a waiter in.
  hand_out(lock);
}

// Expects `lock` to be held and returns with it released, so callers must not touch the shared
// state afterwards.
void TransferSlots::hand_out(std::unique_lock<std::mutex>& lock) {
  std::vector<Uuid> promoted;
  std::vector<Uuid> held_back;
  // With a cap of 3, one slot held and three ids waiting, the first two get slots and the third
  // stays queued.
  while (has_room() && !waiting_.empty()) {
    const Uuid id = waiting_.front();
    waiting_.pop_front();
    held_.insert(id);
    if (announcing_.contains(id)) {
      held_back_.insert(id);
      held_back.push_back(id);
    } else {
      promoted.push_back(id);
    }
  }
  const Starter starter = starter_;
  lock.unlock();
  for (const Uuid& id : held_back) {
    log::logger("velmora_core::engine::manager")
        ->info(
            "A transfer slot is free for waiting download {}; it starts once its wait is "
            "announced",
            uuid_text(id));
  }
  for (const Uuid& id : promoted) start_waiter(starter, id);
}

void TransferSlots::start_waiter(const Starter& starter, const Uuid& id) {
  log::logger("velmora_core::engine::manager")
      ->info("A transfer slot is free; starting waiting download {}", uuid_text(id));
  if (starter) starter(id);
}

std::uint32_t TransferSlots::cap() const {
  std::lock_guard lock(mutex_);
  return cap_;
}

bool TransferSlots::holds(const Uuid& id) const {
  std::lock_guard lock(mutex_);
  return held_.contains(id);
}

bool TransferSlots::is_waiting(const Uuid& id) const {
  std::lock_guard lock(mutex_);
  return std::find(waiting_.begin(), waiting_.end(), id) != waiting_.end();
}

std::vector<Uuid> TransferSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return {waiting_.begin(), waiting_.end()};
}

std::size_t TransferSlots::held_count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace velmora
