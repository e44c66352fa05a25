#pragma once

// The server's bounds on what peers may hold: how many connections of each
// kind at once and how long a connection may sit idle. Without them idle
// connections take every descriptor of the process, and the window (whose
// web engine needs descriptors for shared memory) stops repainting.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace velmora {

struct ServerLimits {
  std::size_t max_http_connections = 64;
  std::size_t max_websockets = 16;
  // From accept (or from the first byte of a kept-alive connection's next
  // request) until the request's headers are in.
  std::chrono::milliseconds header_timeout{10'000};
  // From the end of a request's headers until its body is in.
  std::chrono::milliseconds body_timeout{10'000};
  // A kept-alive connection between requests, or an answer the peer does
  // not read.
  std::chrono::milliseconds idle_timeout{30'000};
  // A WebSocket closed by us: time for the close frame to get out before
  // the TCP connection is closed under it.
  std::chrono::milliseconds close_timeout{5'000};
  // Bytes waiting for a WebSocket peer (our queue and the socket's unsent
  // bytes) before it is closed with 1013.
  std::size_t ws_backlog_limit = 1024 * 1024;
};

enum class SlotKind { http, websocket };

// Counts the open connections of each kind. A slot is held for a
// connection's life and released when its holder goes.
//
// When every HTTP slot is taken, the connection that has waited longest
// for a request (its headers or its body) gives its slot to the newcomer:
// otherwise a handful of peers that connect and send nothing would keep the
// extension out until their time-out. A newcomer is closed at accept only
// when every slot serves a request.
class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  explicit ConnectionSlots(const ServerLimits& limits);

  class Slot {
   public:
    Slot(std::shared_ptr<ConnectionSlots> owner, SlotKind kind)
        : owner_(std::move(owner)), kind_(kind) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The connection waits for a request or its body: `evict` closes it
    // (from any thread) should a newcomer need its slot.
    void set_idle(std::function<void()> evict);
    // A request is being read or answered.
    void set_busy();

   private:
    friend class ConnectionSlots;
    std::shared_ptr<ConnectionSlots> owner_;
    SlotKind kind_;
    bool counted_ = true;  // false once evicted: the newcomer counts instead
    std::list<Slot*>::iterator idle_at_;
    bool idle_ = false;
    std::function<void()> evict_;
  };

  // A slot, or null when every slot of that kind is taken (logged once per
  // burst of refusals).
  std::unique_ptr<Slot> take(SlotKind kind);

 private:
  struct Count {
    std::size_t limit = 0;
    std::size_t open = 0;
    bool crowded = false;  // logged since the last time a slot was free
  };
  Count& count(SlotKind kind) { return kind == SlotKind::http ? http_ : websocket_; }
  void unlink_idle(Slot& slot);
  void log_crowded(SlotKind kind);

  std::mutex mutex_;
  Count http_;
  Count websocket_;
  std::list<Slot*> idle_;  // oldest first
};

}  // namespace velmora
