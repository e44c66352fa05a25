#pragma once

// What a streaming download's row is told while its segments arrive.
//
// The total is estimated track by track (the picture's segments, then a
// separate audio rendition's): a track's segments of known length (whole on
// disk, or announced by their answer) count as they are, the others at that
// track's own average. Averaging over both tracks let a few small audio
// segments that finished first stand for the whole stream, which then read
// as done while most of its picture was still to come.
//
// Neither figure goes back: not within a run (an estimate that shrinks, a
// part the server made us start again), and not across a resume, which
// starts from the total an earlier run showed. Until the stream has ended
// (joined and placed) the row stays below 100 %: the join and the remux are
// still to come, and only they give the file's length.
//
// The speed is this run's bytes over the last few seconds, never the bytes
// earlier runs left on disk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

// The span the speed is measured over.
inline constexpr std::chrono::seconds kMediaSpeedWindow{3};

class MediaProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `audio_segments`: the last this many segments are a separate audio
  // rendition's. `floor`: the total an earlier run of the download showed.
  void plan(std::size_t segment_count, std::size_t audio_segments, Clock::time_point started,
            std::optional<std::uint64_t> floor);

  // Segment `index` is `length` bytes long: whole on disk, or as its answer
  // announced.
  void set_length(std::size_t index, std::uint64_t length);

  // The figures for `shown` bytes on disk or arriving, of which
  // `received` (never taken back) arrived in this run.
  events::DownloadProgress figures(const Uuid& id, std::uint64_t shown, std::uint64_t received,
                                   Clock::time_point now);

 private:
  struct Track {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t known = 0;
    std::uint64_t known_bytes = 0;
  };
  struct Sample {
    Clock::time_point at;
    std::uint64_t received = 0;
  };

  Track& track_of(std::size_t index);
  std::optional<std::uint64_t> estimate() const;
  std::uint64_t speed(Clock::time_point now, std::uint64_t received);

  std::mutex mutex_;
  // kUnknownLength until known.
  std::vector<std::uint64_t> lengths_;
  Track picture_;
  Track audio_;
  std::uint64_t done_peak_ = 0;
  std::optional<std::uint64_t> total_peak_;
  std::deque<Sample> samples_;
};

}  // namespace velmora
