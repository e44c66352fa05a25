#include "apps/desktop/state/hand_over_book.hpp"

#include <algorithm>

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

void HandOverBook::remember(const std::string& id, Entry entry) {
  if (entries_.emplace(id, entry).second) {
    order_.push_back(id);
  } else {
    entries_[id] = entry;
  }
  while (entries_.size() > remembered) {
    // The oldest settled one goes; a book full of waiting ones drops the
    // oldest of those, whose browser stopped waiting long ago.
    auto victim = std::find_if(order_.begin(), order_.end(), [this](const std::string& key) {
      return is_final(entries_[key].outcome);
    });
    if (victim == order_.end()) victim = order_.begin();
    entries_.erase(*victim);
    order_.erase(victim);
  }
}

HandOverBook::Opening HandOverBook::open(const std::string& id,
                                         std::optional<std::int64_t> answer_by,
                                         std::optional<std::int64_t> hold_until) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.contains(id)) return Opening::known;
    const std::int64_t now = clock_();
    const std::optional<std::int64_t> heard =
        answer_by ? std::optional<std::int64_t>(now) : std::nullopt;
    if (!answer_by || now < *answer_by) {
      remember(id, {HandOverOutcome::waiting, hold_until, heard});
      return Opening::opened;
    }
    remember(id, {HandOverOutcome::given_back, hold_until, heard});
  }
  news_.send({id, HandOverOutcome::given_back});
  return Opening::too_late;
}

std::optional<HandOverOutcome> HandOverBook::asked(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  if (found->second.last_heard) found->second.last_heard = clock_();
  return found->second.outcome;
}

HandOverBook::Taking HandOverBook::begin_taking(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return Taking::may_store;
    Entry& entry = found->second;
    if (entry.outcome != HandOverOutcome::waiting) return Taking::settled;
    const std::int64_t now = clock_();
    const bool held = (!entry.hold_until || now < *entry.hold_until) &&
                      (!entry.last_heard || now - *entry.last_heard <= unheard_limit_ms);
    if (held) {
      entry.outcome = HandOverOutcome::taking;
      return Taking::may_store;
    }
    entry.outcome = HandOverOutcome::given_back;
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
      remember(id, {outcome, std::nullopt, std::nullopt});
    } else if (is_final(found->second.outcome)) {
      return found->second.outcome;
    } else {
      found->second.outcome = outcome;
    }
  }
  news_.send({id, outcome});
  return outcome;
}

HandOverOutcome HandOverBook::withdraw(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
      remember(id, {HandOverOutcome::given_back, std::nullopt, std::nullopt});
    } else if (found->second.outcome != HandOverOutcome::waiting) {
      return found->second.outcome;
    } else {
      found->second.outcome = HandOverOutcome::given_back;
    }
  }
  news_.send({id, HandOverOutcome::given_back});
  return HandOverOutcome::given_back;
}

std::optional<HandOverOutcome> HandOverBook::outcome(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.outcome;
}

}  // namespace velmora
