#include "core/store/segment_completions.hpp"

#include <condition_variable>
#include <exception>
#include <utility>

namespace velmora {

struct SegmentCompletions::Ticket {
  enum class State { waiting, lead, done };

  explicit Ticket(const CompletedSegment& r) : row(r) {}

  const CompletedSegment row;
  // Each caller sleeps on a lock of its own: waking a batch's callers does
  // not line them up behind one shared lock again.
  std::mutex mutex;
  std::condition_variable wake;
  State state = State::waiting;  // guarded by mutex
  CoreStatus result = Unit{};    // guarded by mutex until done
};

SegmentCompletions::SegmentCompletions(WriteBatch write) : write_(std::move(write)) {}

std::size_t SegmentCompletions::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

CoreStatus SegmentCompletions::store(const CompletedSegment& row) {
  Ticket ticket(row);
  bool lead_now = false;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&ticket);
    lead_now = !std::exchange(leading_, true);
  }
  if (!lead_now) {
    std::unique_lock lock(ticket.mutex);
    ticket.wake.wait(lock, [&] { return ticket.state != Ticket::State::waiting; });
    if (ticket.state == Ticket::State::done) return std::move(ticket.result);
  }
  lead(ticket);
  return std::move(ticket.result);
}

void SegmentCompletions::lead(Ticket& self) {
  // The leader's own row is among these: it was waiting (or handed the
  // lead while waiting), and only a leader takes rows.
  std::vector<Ticket*> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(waiting_);
  }
  std::vector<CompletedSegment> rows;
  rows.reserve(batch.size());
  for (const Ticket* ticket : batch) rows.push_back(ticket->row);
  CoreStatus result = Unit{};
  try {
    result = write_(rows);
  } catch (const std::exception& error) {
    // Nobody may be left asleep on a batch that threw.
    result = fail(CoreError::database(error.what()));
  }

  // The next batch starts before this one's callers are woken.
  Ticket* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      leading_ = false;
    } else {
      next = waiting_.front();
    }
  }
  if (next != nullptr) {
    std::lock_guard lock(next->mutex);
    next->state = Ticket::State::lead;
    next->wake.notify_one();
  }
  for (Ticket* ticket : batch) {
    if (ticket == &self) {
      self.result = result;
      continue;
    }
    // Notified under its lock: the caller cannot return, and take its
    // ticket off the stack, before the notification is through.
    std::lock_guard lock(ticket->mutex);
    ticket->result = result;
    ticket->state = Ticket::State::done;
    ticket->wake.notify_one();
  }
}

}  // namespace velmora
