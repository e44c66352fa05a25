#pragma once

// Which Firefox installs of the extension may use the browser server. Each
// install has an origin of its own (moz-extension://<uuid>), so the user is
// asked once per install: a request from an origin with no answer puts it
// among the waiting ones (the page shows a notice with Allow and Deny), and
// the answer is stored and can be changed in the settings. Shared by the
// browser server, which asks on every request with such an origin, and the
// page's commands; safe from any thread. The answers are held in memory, so
// the server's check never waits for the store.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
};

class ExtensionOrigins {
 public:
  // At most this many origins wait for an answer; a further unknown origin
  // is refused without a notice, so a flood of made-up origins cannot
  // flood the page.
  static constexpr std::size_t waiting_cap = 8;

  // A null store keeps the answers in memory only (tests, a state without
  // an engine). Reads the stored answers; a store that cannot be read is
  // logged and leaves none, so every install waits for the user again.
  explicit ExtensionOrigins(std::shared_ptr<Persistence> store);

  struct Judgement {
    OriginVerdict verdict = OriginVerdict::waiting;
    // The origin has just begun to wait: the user is to be asked.
    bool newly_waiting = false;
  };
  Judgement judge(const std::string& origin, const std::string& browser);

  // The user's answer for a waiting or answered origin, stored first; an
  // origin the program has never seen is refused.
  CoreStatus decide(const std::string& origin, bool allowed);

  // Waiting origins first (in the order they came), then the answered ones
  // in origin order.
  std::vector<ExtensionOriginEntry> list() const;

 private:
  std::shared_ptr<Persistence> store_;
  mutable std::mutex mutex_;
  std::map<std::string, ExtensionApproval> answered_;         // guarded by mutex_
  std::vector<std::pair<std::string, std::string>> waiting_;  // origin, browser; guarded
};

}  // namespace velmora
