#pragma once

// What became of each download a browser handed over through the
// new-download dialog. The browser keeps its own copy of the file held until
// the book says "taken" (the record is stored) or "cancelled" (the user
// dropped it); every other end gives the file back to the browser, so the
// book never loses a download by answering too early.
//
// The page settles a hand-over through its commands, the browser server
// opens and reads them; both reach the one book through the application
// state. Times are milliseconds since the Unix epoch, the clock the browser
// and the program share on one machine.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/runtime/broadcast.hpp"

namespace velmora {

enum class HandOverOutcome {
  waiting,     // the dialog shows it, or it waits for its turn
  taking,      // the user pressed Start; the record is being stored
  taken,       // the record is stored: the browser's copy may go
  cancelled,   // the user pressed Cancel: the download ends everywhere
  given_back,  // the browser downloads it: the user's choice, a time limit or a failure
};

// "waiting", "taking", "taken", "cancelled", "given back".
std::string_view hand_over_outcome_text(HandOverOutcome outcome);
bool is_final(HandOverOutcome outcome);

struct HandOverNews {
  std::string id;
  HandOverOutcome outcome = HandOverOutcome::waiting;
};

class HandOverBook {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch
  static std::int64_t system_now();

  explicit HandOverBook(Clock clock = system_now);

  enum class Opening { opened, too_late, known };
  // Registers a hand-over about to be shown. `answer_by` is when the browser
  // stops waiting for the route's answer: a request served after it (the
  // program was stopped meanwhile) opens nothing and is given back, since
  // the browser has the download back. `hold_until` is when the browser
  // stops waiting for the user; Start is refused after it.
  Opening open(const std::string& id, std::optional<std::int64_t> answer_by,
               std::optional<std::int64_t> hold_until);

  // The browser asked what became of a hand-over: it still holds the
  // download. Returns the outcome, if the book knows the id.
  std::optional<HandOverOutcome> asked(const std::string& id);

  enum class Taking { may_store, settled, given_back };
  // Start: `may_store` when the hand-over may be stored; it is then "taking"
  // until settled. An id the book never saw (a caller of old that sent none)
  // is no obstacle. `settled`: it ended already (withdrawn, cancelled, being
  // stored). `given_back`: its hold ran out, or its browser has not asked
  // about it for `unheard_limit_ms` (it may have given up while the program
  // could not answer): it is given back now, so both ends agree.
  Taking begin_taking(const std::string& id);

  // Settles a hand-over that is still waiting or taking and announces it.
  // An id not seen yet is settled too: a browser may withdraw a hand-over
  // whose request the program has not served yet. Only a final outcome
  // settles; any other is refused. Returns the outcome that holds afterwards
  // (a final one is never changed).
  HandOverOutcome settle(const std::string& id, HandOverOutcome outcome);

  // The browser stopped waiting: a hand-over that still waits (or was never
  // seen) is given back; one being stored goes on to its end. Returns the
  // outcome that holds afterwards.
  HandOverOutcome withdraw(const std::string& id);

  std::optional<HandOverOutcome> outcome(const std::string& id) const;

  BroadcastReceiver<HandOverNews> subscribe() const { return news_.subscribe(); }

  // The newest hand-overs the book remembers; older settled ones are
  // forgotten first.
  static constexpr std::size_t remembered = 1024;
  // A browser that holds a download asks about it every second; one not
  // heard from for this long is not counted on to still hold it.
  static constexpr std::int64_t unheard_limit_ms = 30'000;

 private:
  struct Entry {
    HandOverOutcome outcome = HandOverOutcome::waiting;
    std::optional<std::int64_t> hold_until;
    // When its browser last asked, for a browser that said it holds the
    // download (it sent `answer_by`).
    std::optional<std::int64_t> last_heard;
  };
  void remember(const std::string& id, Entry entry);

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;
  BroadcastSender<HandOverNews> news_ = make_broadcast<HandOverNews>(256);
};

}  // namespace velmora
