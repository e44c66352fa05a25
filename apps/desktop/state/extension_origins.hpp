#pragma once

// Which Firefox installs of the extension may use the browser server. Each
// install has an origin of its own (moz-extension://<uuid>), so the user is
// asked once per install: a request from an origin with no answer puts it
// among the waiting ones (the page shows a notice with Allow and Deny), and
// the answer is stored and can be changed in the settings. Shared by the
// browser server, which asks on every request with such an origin, and the
// page's commands; safe from any thread. The answers are held in memory, so
// the server's check never waits for the store.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/store/extension_approvals.hpp"
#include "core/store/persistence.hpp"
#include "types/core_error.hpp"

namespace velmora {

enum class OriginVerdict { allowed, denied, waiting };

const char* origin_verdict_text(OriginVerdict verdict);  // "allowed", "denied", "waiting"

struct ExtensionOriginEntry {
  std::string origin;
  std::string browser;
  OriginVerdict verdict = OriginVerdict::waiting;
  // When the install first asked: with the origin's UUID, what tells two
  // installs of one browser apart.
  UtcTime asked_at{};
};

class ExtensionOrigins {
 public:
  // At most this many origins wait for an answer at once, so a flood of
  // made-up origins cannot flood the page with notices. A further unknown
  // origin takes the place of the one that has waited longest without
  // asking again, so a real install is never shut out.
  static constexpr std::size_t waiting_cap = 8;
  // A waiting origin that has not asked again for this long stops waiting
  // (an install removed, a temporary add-on gone with its browser): asking
  // again makes it wait anew, with a new notice.
  static constexpr std::chrono::minutes waiting_expiry{10};
  // An origin that gave its place to a newcomer stays out this long however
  // often it asks, and then comes back with the time it first asked. Ten
  // installs asking again and again for eight places otherwise took each
  // other's places within seconds: the list reordered under the user's
  // pointer and every return raised the window again.
  static constexpr std::chrono::minutes set_aside_for{5};
  // The user is asked about one origin (the window comes forward, a notice
  // shows) at most once in this span, however often it leaves and returns.
  static constexpr std::chrono::minutes ask_user_every{10};
  // How many set-aside origins, and how many recent askings of the user,
  // are remembered: the oldest is forgotten first.
  static constexpr std::size_t memory_cap = 64;

  using Clock = std::function<UtcTime()>;

  // A null store keeps the answers in memory only (tests, a state without
  // an engine). Reads the stored answers; a store that cannot be read is
  // logged and leaves none, so every install waits for the user again.
  explicit ExtensionOrigins(std::shared_ptr<Persistence> store, Clock clock = utc_now);

  struct Judgement {
    OriginVerdict verdict = OriginVerdict::waiting;
    // The origin has just begun to wait and the user was not asked about it
    // lately: the window is to come forward with a notice.
    bool ask_user = false;
  };
  Judgement judge(const std::string& origin, const std::string& browser);

  // The user's answer for a waiting or answered origin, stored first; an
  // origin the program does not know (never seen, or no longer waiting: set
  // aside included) is refused, so an answer given to a row the page showed
  // a moment ago never lands on another install. The store is written outside the lock `judge`
  // takes, so the network thread's check never waits for it. A denial (a revoke included) is then
  // told to every refusal listener.
  CoreStatus decide(const std::string& origin, bool allowed);

  // Called with an origin the user has just denied: what the origin holds
  // open (its WebSockets) must close, since requests are judged only as they
  // come. Runs under this object's lock, so it only hands the word on and
  // never calls back. The listener lives as long as the returned handle.
  using RefusalListener = std::function<void(const std::string& origin)>;
  [[nodiscard]] std::shared_ptr<RefusalListener> listen_for_refusals(RefusalListener listener);

  // Waiting origins first, in the order they first asked (which survives
  // their being set aside, so the order stays whatever comes and goes),
  // then the answered ones in origin order.
  std::vector<ExtensionOriginEntry> list();

 private:
  struct Waiting {
    std::string origin;
    std::string browser;
    UtcTime asked_at;
    UtcTime last_asked;
  };
  struct SetAside {
    std::string origin;
    UtcTime asked_at;
    UtcTime set_aside_at;
  };
  // All three: mutex_ held.
  void drop_expired(UtcTime now);
  void set_aside(const Waiting& entry, UtcTime now);
  bool ask_user_now(const std::string& origin, UtcTime now);

  std::shared_ptr<Persistence> store_;
  Clock clock_;
  // One answer at a time, from its reading to its memory change, so the
  // store and memory end with the same last answer.
  std::mutex deciding_;
  std::mutex mutex_;
  std::map<std::string, ExtensionApproval> answered_;        // guarded by mutex_
  std::vector<Waiting> waiting_;                             // in the order they came; guarded
  std::vector<SetAside> set_aside_;                          // oldest first; guarded
  std::vector<std::pair<std::string, UtcTime>> user_asked_;  // oldest first; guarded
  std::vector<std::weak_ptr<RefusalListener>> refusal_listeners_;  // guarded
};

}  // namespace velmora
