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
  // A kept-alive connection between requests.
  std::chrono::milliseconds idle_timeout{30'000};
  // An answer the peer does not take: one that pipelines requests and never
  // reads would otherwise hold its connection for the idle time-out.
  std::chrono::milliseconds write_timeout{5'000};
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
// When every HTTP slot is taken, another connection gives its slot to the
// newcomer: otherwise a handful of peers that connect and send nothing
// would keep the extension out until their time-out. First the longest
// open one that lingers after its last answer, or waits for its next
// request; but one whose socket holds a whole request not yet read is not
// waiting: evicting it would shut out the very client the rule protects.
// Next the longest open one whose answers wait for their reader: one
// being written, one whose socket still holds answers the peer has not
// taken, or one sent its next request while its last is served (a peer
// that pipelines and never reads). Then the longest open one that has not
// yet sent its first request's headers: on a busy machine a client's
// first bytes can arrive well after its connection is accepted. Last the
// longest open one whose headers are in and whose body is still to come:
// a browser sends the body right behind them, so among connections that
// say nothing it is the one most likely to be a hand-over on its way (it
// once went first, and an idle flood cost hand-overs), but peers that
// hold their bodies must not keep the extension out either. A newcomer is
// closed at accept only when every slot serves a peer that reads.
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

    // The connection's socket, and `evict`, which closes it (from any
    // thread) should a newcomer need its slot. Until then the slot is
    // never given up. It starts waiting for a request.
    void watch(int fd, std::function<void()> evict);
    // The socket is closed: its number may soon name another.
    void unwatch();
    // Waits for a request.
    void set_idle();
    // Its request's headers are in; waits for the body.
    void set_awaiting_body();
    // Lingers after its last answer, draining what the peer still sends.
    void set_lingering();
    // An answer is being written.
    void set_writing();
    // A request is being read or answered.
    void set_busy();
    // The request being answered came with the next one behind it.
    void set_pipelining();

   private:
    friend class ConnectionSlots;
    enum class State { busy, idle, lingering, writing };
    std::shared_ptr<ConnectionSlots> owner_;
    SlotKind kind_;
    bool counted_ = true;  // false once evicted: the newcomer counts instead
    bool listed_ = false;
    std::list<Slot*>::iterator listed_at_;
    State state_ = State::idle;
    bool heard_ = false;  // a request's headers have come in whole
    bool awaiting_body_ = false;
    bool pipelining_ = false;
    int fd_ = -1;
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
  void set_state(Slot& slot, Slot::State state);
  void unlist(Slot& slot);
  Slot* pick_victim();
  void log_crowded(SlotKind kind);

  std::mutex mutex_;
  Count http_;
  Count websocket_;
  std::list<Slot*> http_slots_;  // the watched ones, oldest first
};

}  // namespace velmora
