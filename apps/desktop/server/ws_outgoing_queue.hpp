#pragma once

// A WebSocket connection's outgoing texts: bounded (128), first in first
// out, one consumer (the writer on the connection's strand) and several
// producers (the connection's own replies, its event thread).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

inline constexpr std::size_t ws_outgoing_capacity = 128;

class WsOutgoingQueue {
 public:
  // `on_item` runs after every successful push, outside the lock, to wake
  // the writer.
  WsOutgoingQueue(std::size_t capacity, std::function<void()> on_item)
      : capacity_(capacity), on_item_(std::move(on_item)) {}

  // Waits for room; false when the queue is closed or `stop` is requested.
  bool push_wait(std::string text, std::stop_token stop);
  // False when full or closed.
  bool try_push(std::string text);
  std::optional<std::string> try_pop();
  // The bytes of the texts waiting.
  std::size_t bytes();
  // The consumer is gone: pushes fail from now on and waiters wake.
  void close();

 private:
  const std::size_t capacity_;
  const std::function<void()> on_item_;
  std::mutex mutex_;
  std::condition_variable_any room_;
  std::deque<std::string> texts_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace velmora
