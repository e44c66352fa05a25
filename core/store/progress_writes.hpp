#pragma once

// The periodic counts of running downloads, gathered and written together.
// A running download's segments and its progress reporter note their counts
// here, which costs a map update; one writer stores everything noted once a
// period in a single transaction. A count noted twice before a write keeps
// only the newer one, and a write the store cannot take in time (no free
// connection, a busy file) keeps its counts for the next period, so a
// crowded store slows the counts, never a download. A kill loses at most
// what was noted since the last write: the part files on disk say how far
// each download got.
//
// The writes that must land (a paused segment's count, a complete segment,
// a saved or removed record) go straight to the store; the store drops
// what is noted for that download first, so no older count lands after
// them. The batch itself writes only downloads stored as downloading and
// segments not yet complete.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/store/connection_pool.hpp"
#include "core/store/segment_completions.hpp"
#include "types/uuid.hpp"

namespace velmora {

class ProgressWrites {
 public:
  // Zero `period`: no writer thread; flush() writes (tests).
  ProgressWrites(ConnectionPool& pool, std::chrono::milliseconds period);
  // Stops the writer and writes what is noted once more.
  ~ProgressWrites();
  ProgressWrites(const ProgressWrites&) = delete;
  ProgressWrites& operator=(const ProgressWrites&) = delete;

  void note_segment(const Uuid& id, std::uint32_t index, std::uint64_t downloaded);
  // `total`: the download's size as far as it is known now (a stream's
  // estimate); nullopt leaves the stored size as it is.
  void note_downloaded(const Uuid& id, std::uint64_t downloaded,
                       std::optional<std::uint64_t> total = std::nullopt);

  // Drop what is noted for one segment, for the record's count, or for the
  // whole download; a batch being written meanwhile is finished first, so a
  // write made after the call is the last one to land.
  void forget_segment(const Uuid& id, std::uint32_t index);
  // Drops what is noted for segments about to be stored complete, without
  // waiting for a batch in flight: the batch writes only segments not yet
  // complete, so whichever lands first, the complete rows stay as written.
  // Thousands of segments end together at scale; queueing each behind the
  // batch's transaction would hand the lock on one thread at a time.
  void forget_completing_segments(std::span<const CompletedSegment> rows);
  void forget_downloaded(const Uuid& id);
  void forget(const Uuid& id);

  // Writes what is noted now, in one transaction. False when the store did
  // not take it; the counts then wait for the next write.
  bool flush();

 private:
  using SegmentKey = std::pair<Uuid, std::uint32_t>;
  struct Count {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
  };
  struct Noted {
    std::map<SegmentKey, std::uint64_t> segments;
    std::map<Uuid, Count> downloads;
    bool empty() const { return segments.empty() && downloads.empty(); }
  };

  // Puts counts that were not written back, unless newer ones came.
  void keep_unwritten(Noted& unwritten);
  bool failed(const std::string& why);
  void succeeded();

  ConnectionPool& pool_;
  std::mutex noted_mutex_;
  Noted noted_;                 // guarded by noted_mutex_
  std::uint64_t failures_ = 0;  // writes failed in a row; guarded by noted_mutex_
  // Held while a batch is taken and written; forget() waits for it.
  std::mutex write_mutex_;
  std::jthread writer_;
};

}  // namespace velmora
