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

  enum class Opening { opened, too_late, known, crowded };
  // Registers a hand-over about to be shown. `answer_by` is when the browser
  // stops waiting for the route's answer: a request served after it (the
  // program was stopped meanwhile) opens nothing and is given back, since
  // the browser has the download back. `hold_until` is when the browser
  // stops waiting for the user; Start is refused after it. `crowded`: as
  // many wait as the book remembers, so this one opens nothing and is given
  // back (the page would show it only after all of them anyway).
  Opening open(const std::string& id, std::optional<std::int64_t> answer_by,
               std::optional<std::int64_t> hold_until);

  // The browser asked what became of a hand-over: it still holds the
  // download. Returns the outcome, if the book knows the id.
  std::optional<HandOverOutcome> asked(const std::string& id);

  enum class Taking { may_store, settled, given_back, unknown };
  // Start: `may_store` when the hand-over may be stored; it is then "taking"
  // until settled. `settled`: it ended already (withdrawn, cancelled, being
  // stored). `given_back`: its hold ran out, or its browser has not asked
  // about it for `unheard_limit_ms` (it may have given up while the program
  // could not answer): it is given back now, so both ends agree. `unknown`:
  // the book never saw the id or has forgotten it, and a browser that asks
  // about an id the program does not know takes its download back: storing
  // it would make two.
  Taking begin_taking(const std::string& id);

  // Settles a hand-over that is still waiting or taking and announces it.
  // An id not seen yet is settled too: a browser may withdraw a hand-over
  // whose request the program has not served yet. Only a final outcome
  // settles; any other is refused. Returns the outcome that holds afterwards
  // (a final one is never changed).
  HandOverOutcome settle(const std::string& id, HandOverOutcome outcome);

  // The browser stopped waiting: a hand-over that still waits (or was never
  // seen) is given back; one being stored goes on to its end. Returns the
  // outcome that holds afterwards. `cancelled_in_browser`: the user
  // cancelled the download in the browser, so it ends everywhere
  // ("cancelled") rather than going on there.
  HandOverOutcome withdraw(const std::string& id, bool cancelled_in_browser = false);

  std::optional<HandOverOutcome> outcome(const std::string& id) const;

  // Whether the browser still holds a waiting hand-over, so that Start may
  // store it: its hold has not run out and its browser has asked within
  // `unheard_limit_ms` (or never said it holds the download). False for any
  // other outcome and an unknown id. The dialog says when it no longer does.
  bool browser_holds(const std::string& id) const;

  BroadcastReceiver<HandOverNews> subscribe() const { return news_.subscribe(); }

  // The settled hand-overs the book remembers, the oldest settled forgotten
  // first; and as many may wait (or be stored) at once, never forgotten: the
  // dialog of one may be open, and its browser keeps asking about it.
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
  static bool held(const Entry& entry, std::int64_t now);
  // Counts `id`, whose entry has just become final, among the settled ones
  // and forgets the oldest settled beyond `remembered`.
  void note_settled(const std::string& id);

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> settled_;  // ids of final entries, in the order they settled
  BroadcastSender<HandOverNews> news_ = make_broadcast<HandOverNews>(256);
};

}  // namespace velmora
