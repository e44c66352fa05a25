#include "apps/desktop/server/connection_slots.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "apps/desktop/server/http_exchange.hpp"

#include "apps/desktop/server/server_state.hpp"
#include "core/runtime/log.hpp"
#include "types/ascii_text.hpp"

namespace velmora {

ConnectionSlots::ConnectionSlots(const ServerLimits& limits) {
  http_.limit = limits.max_http_connections;
  websocket_.limit = limits.max_websockets;
}

ConnectionSlots::Slot::~Slot() {
  std::lock_guard lock(owner_->mutex_);
  owner_->unlist(*this);
  if (counted_) --owner_->count(kind_).open;
}

void ConnectionSlots::Slot::watch(int fd, std::function<void()> evict) {
  std::lock_guard lock(owner_->mutex_);
  if (!counted_ || kind_ != SlotKind::http) return;
  fd_ = fd;
  evict_ = std::move(evict);
  state_ = State::idle;
  heard_ = false;
  pipelining_ = false;
  if (!listed_) {
    listed_at_ = owner_->http_slots_.insert(owner_->http_slots_.end(), this);
    listed_ = true;
  }
}

void ConnectionSlots::Slot::unwatch() {
  std::lock_guard lock(owner_->mutex_);
  fd_ = -1;
}

void ConnectionSlots::Slot::set_idle() {
  std::lock_guard lock(owner_->mutex_);
  state_ = State::idle;
  pipelining_ = false;
  awaiting_body_ = false;
}

void ConnectionSlots::Slot::set_awaiting_body() {
  std::lock_guard lock(owner_->mutex_);
  state_ = State::idle;
  awaiting_body_ = true;
}

void ConnectionSlots::Slot::set_pipelining() {
  std::lock_guard lock(owner_->mutex_);
  pipelining_ = true;
}

void ConnectionSlots::Slot::set_lingering() {
  owner_->set_state(*this, State::lingering);
}

void ConnectionSlots::Slot::set_writing() {
  owner_->set_state(*this, State::writing);
}

void ConnectionSlots::Slot::set_busy() {
  std::lock_guard lock(owner_->mutex_);
  state_ = State::busy;
  heard_ = true;
  awaiting_body_ = false;
}

void ConnectionSlots::set_state(Slot& slot, Slot::State state) {
  std::lock_guard lock(mutex_);
  slot.state_ = state;
}

void ConnectionSlots::unlist(Slot& slot) {
  if (!slot.listed_) return;
  http_slots_.erase(slot.listed_at_);
  slot.listed_ = false;
}

namespace {

// Bytes the peer has sent that we have not read.
bool has_unread_bytes(int fd) {
  int unread = 0;
  return fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

// What waits unread: nothing, part of a request, a whole request (its
// headers and all of the body they announce), or more than one. A peer
// that sends headers and holds the body has not spoken in full; one whose
// request only waits for our read has.
enum class Unread { nothing, part, request, requests };

Unread unread_request(int fd) {
  if (!has_unread_bytes(fd)) return Unread::nothing;
  std::array<char, 8192> peeked{};
  const ssize_t got = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got <= 0) return Unread::nothing;
  const std::string_view bytes(peeked.data(), static_cast<std::size_t>(got));
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return Unread::part;
  const std::string head = ascii_lower(bytes.substr(0, end));
  std::size_t request_end = end + 4;
  if (head.find("\r\ntransfer-encoding:") != std::string::npos) {
    const auto last_chunk = bytes.find("\r\n0\r\n", end);
    if (last_chunk == std::string_view::npos) return Unread::part;
    request_end = last_chunk + 7;
  } else if (const auto length_at = head.find("\r\ncontent-length:");
             length_at != std::string::npos) {
    std::size_t length = 0;
    const char* digits = head.c_str() + length_at + 17;
    while (*digits == ' ' || *digits == '\t') ++digits;
    std::from_chars(digits, head.c_str() + head.size(), length);
    if (bytes.size() - request_end < length) return Unread::part;
    request_end += length;
  }
  return bytes.size() > request_end ? Unread::requests : Unread::request;
}

// Bytes of our answers the peer has not taken. On loopback an answer
// reaches a reading peer at once.
bool has_untaken_answers(int fd) {
  int unsent = 0;
  return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0;
}

}  // namespace

ConnectionSlots::Slot* ConnectionSlots::pick_victim() {
  using State = Slot::State;
  auto silent_or_partial = [](const Slot& slot) {
    const Unread unread = unread_request(slot.fd_);
    return unread == Unread::nothing || unread == Unread::part;
  };
  // Waits for a request, not for the body of one.
  auto waiting = [](const Slot& slot) {
    return slot.state_ == State::idle && !slot.awaiting_body_;
  };
  for (Slot* slot : http_slots_) {
    if (slot->state_ == State::lingering) return slot;
    if (waiting(*slot) && slot->heard_ && silent_or_partial(*slot)) return slot;
  }
  // A browser never sends a request before it has read the last answer:
  // one that sends several at once, or its next while its last is served,
  // pipelines.
  for (Slot* slot : http_slots_) {
    if (slot->state_ == State::writing || has_untaken_answers(slot->fd_) ||
        (slot->state_ == State::busy && (slot->pipelining_ || has_unread_bytes(slot->fd_))) ||
        (waiting(*slot) && unread_request(slot->fd_) == Unread::requests)) {
      return slot;
    }
  }
  // A connection that has not yet sent its first request whole: its bytes
  // may still be on their way, so it goes only after those above.
  for (Slot* slot : http_slots_) {
    if (waiting(*slot) && silent_or_partial(*slot)) return slot;
  }
  // One whose body is on its way behind headers already read.
  for (Slot* slot : http_slots_) {
    if (slot->state_ == State::idle && slot->awaiting_body_) return slot;
  }
  return nullptr;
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
    Slot* victim = kind == SlotKind::http ? pick_victim() : nullptr;
    if (victim) {
      unlist(*victim);
      victim->counted_ = false;
      evict = std::move(victim->evict_);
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
            "The browser integration server has {} connections open: one that waits makes "
            "room, or the new one is closed when none does",
            limit);
  } else {
    log::get(browser_server_log_target)
        ->warn("The browser integration server has {} WebSockets open: new ones are closed", limit);
  }
}

}  // namespace velmora
