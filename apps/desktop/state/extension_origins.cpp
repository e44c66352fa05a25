/*
 * Tells whether an extension origin is allowed, denied or still waiting for the user's answer. A
 * recorded answer settles a request at once; other origins move between a capped waiting list and
 * a set-aside list, and the verdict also says whether to ask the user now. A decision goes to the
 * store first, then to memory, and a denial last to the listeners. No timer runs: stale waiting
 * entries are dropped when a later call needs the waiting list. Where both mutexes are needed,
 * deciding_ is taken before mutex_.
 */
#include "apps/desktop/state/extension_origins.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/runtime/log.hpp"

namespace velmora {

namespace {

constexpr const char* log_target = "velmora_downloader_lib::browser_server";

}  // namespace

const char* origin_verdict_text(OriginVerdict verdict) {
  switch (verdict) {
    case OriginVerdict::allowed:
      return "allowed";
    case OriginVerdict::denied:
      return "denied";
    case OriginVerdict::waiting:
      break;
  }
  return "waiting";
}

ExtensionOrigins::ExtensionOrigins(std::shared_ptr<Persistence> store, Clock clock)
    : store_(std::move(store)), clock_(std::move(clock)) {
  if (!store_) return;
  auto stored = list_extension_approvals(*store_);
  if (!stored) {
    log::get(log_target)
        ->error("Failed to read the extension approvals: {}", core_error_message(stored.error()));
    return;
  }
  for (auto& approval : stored.value()) {
    // Copied out first, because the origin serves as the key and must also stay inside the
    // approval that is moved into the map.
    std::string origin = approval.origin;
    answered_.emplace(std::move(origin), std::move(approval));
  }
}

void ExtensionOrigins::drop_expired(UtcTime now) {
  std::erase_if(waiting_, [&](const Waiting& entry) {
    // Counted from the last ask, not the first, and the limit itself counts as expired: an origin
    // last heard at 12:00 is kept at 12:09 and dropped at 12:10.
    const bool expired = now - entry.last_asked >= waiting_expiry;
    if (expired) {
      log::get(log_target)->debug("The extension {} stopped waiting for an answer", entry.origin);
    }
    return expired;
  });
}

void ExtensionOrigins::set_aside(const Waiting& entry, UtcTime now) {
  // Entries are appended in time order, so the first is the oldest. An origin forgotten here comes
  // back as a new one, with a new first-ask time.
  if (set_aside_.size() >= memory_cap) set_aside_.erase(set_aside_.begin());
  set_aside_.push_back({entry.origin, entry.asked_at, now});
}

bool ExtensionOrigins::ask_user_now(const std::string& origin, UtcTime now) {
  // An asking at 12:00 blocks another for the same origin until 12:10. A blocked attempt does not
  // renew the time, so steady requests cannot put off the next asking.
  std::erase_if(user_asked_,
                [&](const auto& asked) { return now - asked.second >= ask_user_every; });
  if (std::any_of(user_asked_.begin(), user_asked_.end(),
                  [&](const auto& asked) { return asked.first == origin; })) {
    return false;
  }
  if (user_asked_.size() >= memory_cap) user_asked_.erase(user_asked_.begin());
  user_asked_.emplace_back(origin, now);
  return true;
}

ExtensionOrigins::Judgement ExtensionOrigins::judge(const std::string& origin,
                                                    const std::string& browser) {
  const UtcTime now = clock_();
  const std::lock_guard lock(mutex_);
  if (const auto found = answered_.find(origin); found != answered_.end()) {
    return {found->second.allowed ? OriginVerdict::allowed : OriginVerdict::denied, false};
  }
  drop_expired(now);
  const auto known = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const Waiting& entry) { return entry.origin == origin; });
  if (known != waiting_.end()) {
    // Only last_asked moves, which keeps the entry from expiring; asked_at stays, and with it the
    // place in the list.
    known->last_asked = now;
    return {OriginVerdict::waiting, false};
  }
  UtcTime asked_at = now;
  const auto aside = std::find_if(set_aside_.begin(), set_aside_.end(),
                                  [&](const SetAside& entry) { return entry.origin == origin; });
  if (aside != set_aside_.end()) {
    // The hold runs from set_aside_at, which asking again does not change, so an origin set aside
    // at 12:00 can wait again from 12:05.
    if (now - aside->set_aside_at < set_aside_for) return {OriginVerdict::waiting, false};
    asked_at = aside->asked_at;
    set_aside_.erase(aside);
  }
  // With eight waiting, a ninth origin displaces the one whose last ask is oldest, even if another
  // first asked earlier.
  if (waiting_.size() >= waiting_cap) {
    const auto stalest = std::min_element(
        waiting_.begin(), waiting_.end(),
        [](const Waiting& a, const Waiting& b) { return a.last_asked < b.last_asked; });
    // Debug only: anything of the same user can make up origins.
    log::get(log_target)
        ->debug("The extension {} gives its place among the waiting ones to {}", stalest->origin,
                origin);
    // Must come before the erase, since it copies from the entry the iterator points to.
    set_aside(*stalest, now);
    waiting_.erase(stalest);
  }
  waiting_.push_back({origin, browser, asked_at, now});
  return {OriginVerdict::waiting, ask_user_now(origin, now)};
}

CoreStatus ExtensionOrigins::decide(const std::string& origin, bool allowed) {
  const std::lock_guard deciding(deciding_);
  ExtensionApproval approval{origin, {}, allowed, clock_(), {}};
  {
    const std::lock_guard lock(mutex_);
    // An origin whose wait has run out is dropped before the lookup, so unless it has an earlier
    // answer, deciding on it fails as unknown.
    drop_expired(approval.decided_at);
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                      [&](const Waiting& entry) { return entry.origin == origin; });
    const auto answered = answered_.find(origin);
    if (waiting != waiting_.end()) {
      approval.browser = waiting->browser;
      approval.asked_at = waiting->asked_at;
    } else if (answered != answered_.end()) {
      // Changing an earlier answer keeps the browser and the first-ask time, so the row does not
      // move.
      approval.browser = answered->second.browser;
      approval.asked_at = answered->second.asked_at;
    } else {
      return fail(CoreError::invalid_operation("Unknown extension origin: " + origin));
    }
  }
  if (store_) {
    // A failed save returns before memory changes: a waiting origin goes on waiting, and an
    // earlier answer stays in force.
    if (auto saved = save_extension_approval(*store_, approval); !saved) return saved;
  }
  log::get(log_target)
      ->info("The extension {} ({}) is {}", origin, approval.browser,
             allowed ? "allowed" : "denied");
  const std::lock_guard lock(mutex_);
  // The lock was released during the save and requests may have changed the list, so the entry is
  // looked up again by origin instead of through the earlier iterator.
  std::erase_if(waiting_, [&](const Waiting& entry) { return entry.origin == origin; });
  answered_[origin] = std::move(approval);
  if (!allowed) {
    // One pass both tells the living listeners and removes those whose handle is gone. A listener
    // calling back into this object would lock mutex_ a second time.
    std::erase_if(refusal_listeners_, [&](const auto& weak) {
      const auto listener = weak.lock();
      if (listener) (*listener)(origin);
      return !listener;
    });
  }
  return Unit{};
}

std::shared_ptr<ExtensionOrigins::RefusalListener> ExtensionOrigins::listen_for_refusals(
    RefusalListener listener) {
  auto held = std::make_shared<RefusalListener>(std::move(listener));
  const std::lock_guard lock(mutex_);
  // Stored as a weak pointer, so the returned handle alone keeps the listener alive; a caller that
  // drops it hears nothing.
  refusal_listeners_.push_back(held);
  return held;
}

std::vector<ExtensionOriginEntry> ExtensionOrigins::list() {
  const UtcTime now = clock_();
  const std::lock_guard lock(mutex_);
  drop_expired(now);
  std::vector<ExtensionOriginEntry> entries;
  for (const Waiting& entry : waiting_) {
    entries.push_back({entry.origin, entry.browser, OriginVerdict::waiting, entry.asked_at});
  }
  for (const auto& [origin, approval] : answered_) {
    entries.push_back({origin, approval.browser,
                       approval.allowed ? OriginVerdict::allowed : OriginVerdict::denied,
                       approval.asked_at});
  }
  // One order for all, by first ask: an answer keeps its install's place,
  // and the user finds an install where it asked among the others.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // An answered origin first seen at 10:00 comes before a waiting one from 10:05. Equal times
    // fall back to the origin, which keeps the order the same from call to call.
    return std::tie(a.asked_at, a.origin) < std::tie(b.asked_at, b.origin);
  });
  return entries;
}

}  // namespace velmora
