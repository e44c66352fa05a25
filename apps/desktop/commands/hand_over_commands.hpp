#pragma once

// Storing a browser's hand-over: the add commands take its id and report
// the outcome through the application state's book.

#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/commands/command_frame.hpp"

namespace velmora::commands {

// A hand-over being stored ("taking"). It ends "taken" only through
// `stored()`; every other way out of the add (a failure, a return, an
// exception) ends it "given back", so the browser is never left holding a
// download nobody stores.
class HandOverTake {
 public:
  HandOverTake() = default;
  HandOverTake(std::shared_ptr<HandOverBook> book, std::string id);
  HandOverTake(HandOverTake&& other) noexcept;
  HandOverTake& operator=(HandOverTake&&) = delete;
  HandOverTake(const HandOverTake&) = delete;
  HandOverTake& operator=(const HandOverTake&) = delete;
  ~HandOverTake();

  // The record is stored: "taken", or "given back" when `stored` is false.
  void end(bool stored);

 private:
  std::shared_ptr<HandOverBook> book_;
  std::optional<std::string> id_;
};

// Reads the call's optional "handover_id" and marks it as being stored;
// fails when the browser no longer holds it (then nothing is stored).
Result<HandOverTake, std::string> begin_hand_over_take(const AppState& state,
                                                       const CommandCall& call);

}  // namespace velmora::commands
