/*
 * Each slot holds at most one waiting value, and a deadline entry exists for a slot exactly while
 * it has one. Offering progress either passes it on or parks it; the other two outlets empty the
 * deadlines from the earliest on. No timer runs here: the caller supplies the time and must ask
 * for due values when next_due() says so, or parked ones stay put.
 */
#include "apps/desktop/host/progress_coalescer.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

namespace velmora {
namespace {

constexpr std::int64_t whole_download = -1;

// The download a non-progress event is about, if any.
std::optional<Uuid> download_of(const CoreEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<Uuid> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::DownloadStatusChanged> ||
                      std::is_same_v<E, events::DownloadRemoved>) {
          return e.id;
        } else if constexpr (std::is_same_v<E, events::DownloadAdded> ||
                             std::is_same_v<E, events::DownloadUpdated>) {
          return e.download.id;
        } else if constexpr (std::is_same_v<E, events::CredentialRequired>) {
          return e.download_id;
        } else {
          return std::nullopt;
        }
      },
      event);
}

}  // namespace

std::chrono::steady_clock::duration ProgressCoalescer::period_of(const Key& key) const {
  return key.second == whole_download ? periods_.download : periods_.segment;
}

std::vector<CoreEvent> ProgressCoalescer::offer(CoreEvent event, time_point now) {
  std::vector<CoreEvent> out;
  if (const auto* progress = std::get_if<events::DownloadProgress>(&event)) {
    offer_progress({progress->id, whole_download}, std::move(event), now, out);
    return out;
  }
  if (const auto* segment = std::get_if<events::SegmentProgress>(&event)) {
    offer_progress({segment->download_id, segment->segment_index}, std::move(event), now, out);
    return out;
  }
  const auto id = download_of(event);
  if (id) {
    Taken taken;
    // Keys sort by download first, so starting from the smallest possible segment number reaches
    // all its slots in one run.
    auto it = slots_.lower_bound({*id, std::numeric_limits<std::int64_t>::min()});
    // The download's slots go with it: only running downloads keep one, and
    // the first progress after a status change shows at once.
    while (it != slots_.end() && it->first.first == *id) {
      // Must come before the erase: it also removes the deadline, which would otherwise make due()
      // look up a slot that is gone.
      take_waiting(it->first, it->second, now, taken);
      it = slots_.erase(it);
    }
    out = in_arrival_order(std::move(taken));
  }
  out.push_back(std::move(event));
  return out;
}

void ProgressCoalescer::offer_progress(Key key, CoreEvent event, time_point now,
                                       std::vector<CoreEvent>& out) {
  Slot& slot = slots_[key];
  const auto period = period_of(key);
  // With a 500 ms period and a send at 0, a value at 200 waits for 500 and one at 300 replaces it.
  // While something waits, even a late newcomer only replaces it.
  if (!slot.waiting && (!slot.last_sent || now - *slot.last_sent >= period)) {
    slot.last_sent = now;
    out.push_back(std::move(event));
    return;
  }
  // A replacement adds no second deadline. last_sent is set here, because a slot that never sent
  // takes the branch above.
  if (!slot.waiting) deadlines_.emplace(*slot.last_sent + period, key);
  slot.waiting = std::move(event);
  slot.arrival = arrivals_++;
}

void ProgressCoalescer::take_waiting(const Key& key, Slot& slot, time_point now, Taken& out) {
  if (!slot.waiting) return;
  // Rebuilds the exact entry stored when the wait began, so it must run before last_sent changes.
  deadlines_.erase({*slot.last_sent + period_of(key), key});
  out.emplace_back(slot.arrival, std::move(*slot.waiting));
  slot.waiting.reset();
  slot.last_sent = now;
}

std::vector<CoreEvent> ProgressCoalescer::due(time_point now) {
  Taken taken;
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    // Copied, because take_waiting erases the entry it came from.
    const Key key = deadlines_.begin()->second;
    take_waiting(key, slots_.at(key), now, taken);
  }
  return in_arrival_order(std::move(taken));
}

std::vector<CoreEvent> ProgressCoalescer::drain(time_point now) {
  Taken taken;
  while (!deadlines_.empty()) {
    const Key key = deadlines_.begin()->second;
    take_waiting(key, slots_.at(key), now, taken);
  }
  return in_arrival_order(std::move(taken));
}

std::optional<ProgressCoalescer::time_point> ProgressCoalescer::next_due() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

std::vector<CoreEvent> ProgressCoalescer::in_arrival_order(Taken taken) {
  // Deadlines follow the last send and the period, not arrival, so the values need sorting.
  std::sort(taken.begin(), taken.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CoreEvent> out;
  out.reserve(taken.size());
  for (auto& [arrival, event] : taken) out.push_back(std::move(event));
  return out;
}

}  // namespace velmora
