/*
 * Turns segment lengths and byte counts into the progress figures of one run. plan() has to come
 * first: it sizes the length table, splits it into tracks and seeds the sample that speed() reads
 * unconditionally. set_length() then keeps running sums per track, from which figures() derives a
 * total, a rate and a remaining time. Both lock the same mutex; track_of(), estimate() and speed()
 * take no lock and rely on their caller holding it.
 */
#include "core/media/media_progress.hpp"

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

constexpr std::uint64_t kUnknownLength = std::numeric_limits<std::uint64_t>::max();

// Bytes that a stream still being fetched may at most show of its total:
// 99 of 100.
std::uint64_t least_total_for(std::uint64_t done) {
  // The added 1 keeps the total above `done` even at zero: 0 gives 1, and 990 gives 990 + 10 + 1 =
  // 1001.
  return done + done / 99 + 1;
}

}  // namespace

void MediaProgress::plan(std::size_t segment_count, std::size_t audio_segments,
                         Clock::time_point started, std::optional<std::uint64_t> floor) {
  std::lock_guard lock(mutex_);
  // Clamped so that the subtractions below cannot wrap when more audio segments are named than
  // exist.
  const std::size_t audio = std::min(audio_segments, segment_count);
  lengths_.assign(segment_count, kUnknownLength);
  picture_ = Track{.first = 0, .end = segment_count - audio};
  audio_ = Track{.first = segment_count - audio, .end = segment_count};
  done_peak_ = 0;
  total_peak_ = floor;
  samples_.assign(1, Sample{started, 0});
}

MediaProgress::Track& MediaProgress::track_of(std::size_t index) {
  return index < picture_.end ? picture_ : audio_;
}

void MediaProgress::set_length(std::size_t index, std::uint64_t length) {
  std::lock_guard lock(mutex_);
  if (index >= lengths_.size() || length == kUnknownLength) return;
  Track& track = track_of(index);
  std::uint64_t& kept = lengths_[index];
  if (kept == kUnknownLength) {
    ++track.known;
  } else {
    // A length told again replaces the earlier one: 100 then 120 leaves `known` alone and adds 20
    // in all.
    track.known_bytes -= kept;
  }
  track.known_bytes += length;
  kept = length;
}

std::optional<std::uint64_t> MediaProgress::estimate() const {
  std::uint64_t total = 0;
  for (const Track* track : {&picture_, &audio_}) {
    const std::size_t count = track->end - track->first;
    if (count == 0) continue;
    // A track without one known length has no average, so the whole estimate is withheld.
    if (track->known == 0) return std::nullopt;
    const auto unknown = static_cast<long double>(count - track->known);
    const long double average =
        static_cast<long double>(track->known_bytes) / static_cast<long double>(track->known);
    // With 4 of 10 segments known at 400 bytes, the average of 100 gives 400 + 600 = 1000.
    total += track->known_bytes + static_cast<std::uint64_t>(average * unknown);
  }
  return total;
}

std::uint64_t MediaProgress::speed(Clock::time_point now, std::uint64_t received) {
  // The oldest sample kept is the last one at or before the window's start.
  while (samples_.size() >= 2 && samples_[1].at <= now - kMediaSpeedWindow) samples_.pop_front();
  const Sample base = samples_.front();
  // A sample every tenth of a second is plenty, however many segments end.
  if (now >= samples_.back().at + std::chrono::milliseconds(100)) {
    samples_.push_back(Sample{now, received});
  }
  // Also keeps the unsigned subtraction below from wrapping.
  if (now <= base.at || received <= base.received) return 0;
  // Over a second at least: the first slices of a run, read in a burst,
  // are no rate.
  const double span = std::max(std::chrono::duration<double>(now - base.at).count(), 1.0);
  const double rate = static_cast<double>(received - base.received) / span;
  return rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
             ? std::numeric_limits<std::uint64_t>::max()
             : static_cast<std::uint64_t>(rate);
}

events::DownloadProgress MediaProgress::figures(const Uuid& id, std::uint64_t shown,
                                                std::uint64_t received, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  done_peak_ = std::max(done_peak_, shown);
  const std::optional<std::uint64_t> estimated = estimate();
  if (estimated || total_peak_) {
    total_peak_ =
        std::max({total_peak_.value_or(0), estimated.value_or(0), least_total_for(done_peak_)});
  }
  const std::uint64_t rate = speed(now, received);
  std::optional<std::uint64_t> eta;
  // Cannot wrap, since least_total_for() put the total above done_peak_.
  if (rate > 0 && total_peak_) eta = (*total_peak_ - done_peak_) / rate;
  return events::DownloadProgress{id, done_peak_, total_peak_, rate, eta};
}

}  // namespace velmora
