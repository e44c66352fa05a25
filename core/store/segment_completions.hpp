#pragma once

// Complete segments, stored together. A thousand downloads started at once
// end within the same few seconds, four thousand segments with them. Each
// taking a pooled connection and a commit of its own lines them up behind
// the pool's ten connections, and every hand-over there waits for its next
// thread to be scheduled among thousands: the last segments were stored
// seconds after their last byte.
//
// Here the rows waiting at one moment are written in one transaction by one
// of their callers (the leader); the others sleep until it is done and each
// returns that transaction's outcome. A caller still returns only once its
// own row is committed, or with the error that kept it out. A leader writes
// one batch; whoever arrived meanwhile is handed the lead for the next, so
// no caller waits behind more than the batch in flight and its own.

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct CompletedSegment {
  Uuid download_id{};
  std::uint32_t index = 0;
  std::uint64_t downloaded = 0;
};

class SegmentCompletions {
 public:
  // Writes a batch in one transaction; its outcome is every row's.
  using WriteBatch = std::function<CoreStatus(std::span<const CompletedSegment>)>;

  explicit SegmentCompletions(WriteBatch write);
  SegmentCompletions(const SegmentCompletions&) = delete;
  SegmentCompletions& operator=(const SegmentCompletions&) = delete;

  CoreStatus store(const CompletedSegment& row);

  // Rows waiting for a batch to take them (tests).
  std::size_t waiting() const;

 private:
  struct Ticket;

  // Writes the batch waiting now, `self`'s row among it, then hands the
  // lead on.
  void lead(Ticket& self);

  WriteBatch write_;
  mutable std::mutex mutex_;
  std::vector<Ticket*> waiting_;  // guarded by mutex_
  bool leading_ = false;          // guarded by mutex_: a batch is being written
};

}  // namespace velmora
