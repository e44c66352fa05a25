#pragma once

// Follows an engine's event channel for a test: every event seen is kept,
// and a test waits for the one it expects with a generous limit instead of
// sleeping. The limit only keeps a broken test from hanging.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "core/runtime/broadcast.hpp"
#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora::testkit {

inline constexpr std::chrono::seconds kEventLimit{30};

class EventLog {
 public:
  explicit EventLog(const BroadcastSender<CoreEvent>& sender) : receiver_(sender.subscribe()) {}

  // True once an event (seen before or arriving now) satisfies `match`.
  bool wait_for(const std::function<bool(const CoreEvent&)>& match,
                std::chrono::milliseconds limit = kEventLimit) {
    for (const CoreEvent& event : seen_) {
      if (match(event)) return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      auto received = receiver_.recv_for(deadline - now);
      if (received.is_closed()) return false;
      if (!received.has_value()) continue;
      seen_.push_back(std::move(received).value());
      if (match(seen_.back())) return true;
    }
  }

  bool wait_for_status(const Uuid& id, DownloadStatus status,
                       std::chrono::milliseconds limit = kEventLimit) {
    return wait_for(
        [&](const CoreEvent& event) {
          const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
          return changed != nullptr && changed->id == id && changed->status == status;
        },
        limit);
  }

  // Everything seen so far, after taking what is waiting.
  const std::vector<CoreEvent>& all() {
    while (true) {
      auto received = receiver_.try_recv();
      if (received.has_value()) {
        seen_.push_back(std::move(received).value());
      } else if (!received.is_lagged()) {
        return seen_;
      }
    }
  }

  // The statuses announced for `id`, in order.
  std::vector<DownloadStatus> statuses(const Uuid& id) {
    std::vector<DownloadStatus> found;
    for (const CoreEvent& event : all()) {
      const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
      if (changed != nullptr && changed->id == id) found.push_back(changed->status);
    }
    return found;
  }

  // Position of the first event satisfying `match`, if any.
  std::optional<std::size_t> index_of(const std::function<bool(const CoreEvent&)>& match) {
    const auto& events = all();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (match(events[i])) return i;
    }
    return std::nullopt;
  }

  void clear() {
    all();
    seen_.clear();
  }

 private:
  BroadcastReceiver<CoreEvent> receiver_;
  std::vector<CoreEvent> seen_;
};

// Holds a thread at a point until the test lets it go, and lets the test
// wait until a thread got there.
class Gate {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool wait_arrived(std::size_t count = 1, std::chrono::milliseconds limit = kEventLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t arrived_ = 0;
  bool open_ = false;
};

}  // namespace velmora::testkit
