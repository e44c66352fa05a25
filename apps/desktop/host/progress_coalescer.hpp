#pragma once

// Thins the engine's progress events on their way to the page. With a
// thousand downloads running the engine reports some fifteen thousand
// progress values a second, far more than a row can show; the page only
// needs the newest of each download and of each segment now and then.
//
// A progress value goes out at once when its download (or segment) sent
// none within its period, otherwise it waits, replacing any value that was
// waiting for the same download or segment, until the period has passed.
// Every other event goes out at once and in order; the values waiting for
// its download go out just before it, so no progress older than a status
// change ever lands after it. The newest value of each download and segment
// always goes out, at the latest one period after it arrived.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct ProgressPeriods {
  std::chrono::steady_clock::duration download;
  std::chrono::steady_clock::duration segment;
};

// The rows show a download's figures at the engine's own pace; the segment
// bars, four or more to a row, at half of theirs.
inline constexpr ProgressPeriods page_progress_periods{std::chrono::milliseconds(500),
                                                       std::chrono::milliseconds(1000)};

class ProgressCoalescer {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit ProgressCoalescer(ProgressPeriods periods) : periods_(periods) {}

  // What to send now, in order, for `event` received at `now`.
  std::vector<CoreEvent> offer(CoreEvent event, time_point now);

  // The waiting values whose period has passed at `now`, in arrival order.
  std::vector<CoreEvent> due(time_point now);

  // Every waiting value, in arrival order (before the page is told of a lag).
  std::vector<CoreEvent> drain(time_point now);

  // When the earliest waiting value falls due; none while nothing waits.
  std::optional<time_point> next_due() const;

 private:
  // A download's own progress has segment -1, so it sorts before its segments.
  using Key = std::pair<Uuid, std::int64_t>;
  struct Slot {
    std::optional<time_point> last_sent;
    std::optional<CoreEvent> waiting;
    std::uint64_t arrival = 0;  // order of the waiting value among all waiting
  };

  using Taken = std::vector<std::pair<std::uint64_t, CoreEvent>>;

  std::chrono::steady_clock::duration period_of(const Key& key) const;
  void offer_progress(Key key, CoreEvent event, time_point now, std::vector<CoreEvent>& out);
  // Moves the slot's waiting value to `out` and counts it as sent at `now`.
  void take_waiting(const Key& key, Slot& slot, time_point now, Taken& out);
  static std::vector<CoreEvent> in_arrival_order(Taken taken);

  ProgressPeriods periods_;
  std::map<Key, Slot> slots_;
  // When each waiting value falls due; a waiting value's due time never
  // moves, since it only depends on when its slot last sent.
  std::set<std::pair<time_point, Key>> deadlines_;
  std::uint64_t arrivals_ = 0;
};

}  // namespace velmora
