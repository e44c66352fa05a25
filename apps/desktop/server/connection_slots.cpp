#include "apps/desktop/server/connection_slots.hpp"

#include "apps/desktop/server/server_state.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

ConnectionSlots::ConnectionSlots(const ServerLimits& limits) {
  http_.limit = limits.max_http_connections;
  websocket_.limit = limits.max_websockets;
}

ConnectionSlots::Slot::~Slot() {
  std::lock_guard lock(owner_->mutex_);
  owner_->unlink_idle(*this);
  if (counted_) --owner_->count(kind_).open;
}

void ConnectionSlots::Slot::set_idle(std::function<void()> evict) {
  std::lock_guard lock(owner_->mutex_);
  if (!counted_) return;
  owner_->unlink_idle(*this);
  evict_ = std::move(evict);
  idle_at_ = owner_->idle_.insert(owner_->idle_.end(), this);
  idle_ = true;
}

void ConnectionSlots::Slot::set_busy() {
  std::lock_guard lock(owner_->mutex_);
  owner_->unlink_idle(*this);
}

void ConnectionSlots::unlink_idle(Slot& slot) {
  if (!slot.idle_) return;
  idle_.erase(slot.idle_at_);
  slot.idle_ = false;
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::take(SlotKind kind) {
  std::function<void()> evict;
  {
    std::lock_guard lock(mutex_);
    Count& counted = count(kind);
    if (counted.open < counted.limit) {
      ++counted.open;
      counted.crowded = false;
      return std::make_unique<Slot>(shared_from_this(), kind);
    }
    if (kind == SlotKind::http && !idle_.empty()) {
      Slot* oldest = idle_.front();
      unlink_idle(*oldest);
      oldest->counted_ = false;
      evict = std::move(oldest->evict_);
    }
  }
  log_crowded(kind);
  if (!evict) return nullptr;
  evict();
  return std::make_unique<Slot>(shared_from_this(), kind);
}

void ConnectionSlots::log_crowded(SlotKind kind) {
  std::size_t limit = 0;
  {
    std::lock_guard lock(mutex_);
    Count& counted = count(kind);
    if (counted.crowded) return;
    counted.crowded = true;
    limit = counted.limit;
  }
  if (kind == SlotKind::http) {
    log::get(browser_server_log_target)
        ->warn(
            "The browser integration server has {} connections open: the longest idle one "
            "makes room, or the new one is closed when none is idle",
            limit);
  } else {
    log::get(browser_server_log_target)
        ->warn("The browser integration server has {} WebSockets open: new ones are closed", limit);
  }
}

}  // namespace velmora
