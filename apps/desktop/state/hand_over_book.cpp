/*
 * Keeps one entry per hand-over id behind a single mutex and moves it from waiting, perhaps
 * through taking, to a final outcome that then stays fixed. An id normally enters through open, is
 * kept fresh by asked, and ends through begin_taking followed by settle, or through withdraw. Ids
 * that turn final also join the settled_ queue, which drives forgetting, so entries_.size() minus
 * settled_.size() is the number still open. Final outcomes are announced on news_ after the lock
 * is released.
 */
#include "apps/desktop/state/hand_over_book.hpp"

namespace velmora {

std::string_view hand_over_outcome_text(HandOverOutcome outcome) {
  switch (outcome) {
    case HandOverOutcome::waiting:
      return "waiting";
    case HandOverOutcome::taking:
      return "taking";
    case HandOverOutcome::taken:
      return "taken";
    case HandOverOutcome::cancelled:
      return "cancelled";
    case HandOverOutcome::given_back:
      return "given back";
  }
  return "waiting";
}

bool is_final(HandOverOutcome outcome) {
  return outcome == HandOverOutcome::taken || outcome == HandOverOutcome::cancelled ||
         outcome == HandOverOutcome::given_back;
}

std::int64_t HandOverBook::system_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

HandOverBook::HandOverBook(Clock clock) : clock_(std::move(clock)) {}

// The caller holds mutex_ and calls this once per id that turns final; a second call would queue
// the id twice and spoil the open count in open(). With 1024 ids queued, one more pushes the front
// id out of both containers, and that id is then unknown again.
void HandOverBook::note_settled(const std::string& id) {
  settled_.push_back(id);
  while (settled_.size() > remembered) {
    entries_.erase(settled_.front());
    settled_.pop_front();
  }
}

HandOverBook::Opening HandOverBook::open(const std::string& id,
                                         std::optional<std::int64_t> answer_by,
                                         std::optional<std::int64_t> hold_until) {
  Opening opening = Opening::too_late;
  {
    std::lock_guard lock(mutex_);
    if (entries_.contains(id)) return Opening::known;
    const std::int64_t now = clock_();
    const std::optional<std::int64_t> heard =
        answer_by ? std::optional<std::int64_t>(now) : std::nullopt;
    // The deadline itself is already late: with answer_by 5000, a clock of 4999 opens and 5000
    // does not.
    const bool late = answer_by && now >= *answer_by;
    // Settled entries do not count: 1500 entries with 1024 settled leave 476 open, so there is
    // room.
    const bool crowded = entries_.size() - settled_.size() >= remembered;
    if (!late && !crowded) {
      entries_.emplace(id, Entry{HandOverOutcome::waiting, hold_until, heard});
      return Opening::opened;
    }
    // The refused id is still recorded as final, so a repeated open answers known and a later
    // Start answers settled, not unknown.
    entries_.emplace(id, Entry{HandOverOutcome::given_back, hold_until, heard});
    note_settled(id);
    opening = late ? Opening::too_late : Opening::crowded;
  }
  news_.send({id, HandOverOutcome::given_back});
  return opening;
}

std::optional<HandOverOutcome> HandOverBook::asked(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  // Entries opened without answer_by have no last_heard and stay exempt from the silence limit.
  if (found->second.last_heard) found->second.last_heard = clock_();
  return found->second.outcome;
}

HandOverBook::Taking HandOverBook::begin_taking(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return Taking::unknown;
    Entry& entry = found->second;
    // An entry in taking also answers settled, so a second Start cannot get may_store for the same
    // id.
    if (entry.outcome != HandOverOutcome::waiting) return Taking::settled;
    if (held(entry, clock_())) {
      entry.outcome = HandOverOutcome::taking;
      return Taking::may_store;
    }
    entry.outcome = HandOverOutcome::given_back;
    note_settled(id);
  }
  news_.send({id, HandOverOutcome::given_back});
  return Taking::given_back;
}

HandOverOutcome HandOverBook::settle(const std::string& id, HandOverOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (!is_final(outcome)) {
      return found == entries_.end() ? HandOverOutcome::waiting : found->second.outcome;
    }
    if (found == entries_.end()) {
      // Recording an end for an unseen id makes a later open answer known, so no dialog is opened
      // for it.
      entries_.emplace(id, Entry{outcome, std::nullopt, std::nullopt});
    } else if (is_final(found->second.outcome)) {
      return found->second.outcome;
    } else {
      found->second.outcome = outcome;
    }
    note_settled(id);
  }
  news_.send({id, outcome});
  return outcome;
}

HandOverOutcome HandOverBook::withdraw(const std::string& id, bool cancelled_in_browser) {
  const HandOverOutcome end =
      cancelled_in_browser ? HandOverOutcome::cancelled : HandOverOutcome::given_back;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
      entries_.emplace(id, Entry{end, std::nullopt, std::nullopt});
    } else if (found->second.outcome != HandOverOutcome::waiting) {
      // An entry in taking is left alone here; the settle that follows the storing decides its
      // end.
      return found->second.outcome;
    } else {
      found->second.outcome = end;
    }
    note_settled(id);
  }
  news_.send({id, end});
  return end;
}

// The two limits differ at the edge: hold_until 40000 fails at 40000, while last_heard 10000 still
// holds at 40000 and fails at 40001.
bool HandOverBook::held(const Entry& entry, std::int64_t now) {
  return (!entry.hold_until || now < *entry.hold_until) &&
         (!entry.last_heard || now - *entry.last_heard <= unheard_limit_ms);
}

bool HandOverBook::browser_holds(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  return found != entries_.end() && found->second.outcome == HandOverOutcome::waiting &&
         held(found->second, clock_());
}

std::optional<HandOverOutcome> HandOverBook::outcome(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.outcome;
}

}  // namespace velmora
