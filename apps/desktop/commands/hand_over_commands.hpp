#pragma once

// Storing a browser's hand-over: the add commands take its id and report
// the outcome through the application state's book.

#include <optional>
#include <string>

#include "apps/desktop/commands/command_frame.hpp"

namespace velmora::commands {

// Reads the call's optional "handover_id" and marks it as being stored;
// fails when the browser stopped waiting for it (then nothing is stored).
Result<std::optional<std::string>, std::string> begin_hand_over_take(const AppState& state,
                                                                     const CommandCall& call);
// "taken" once the record is stored, "given back" when storing failed.
void end_hand_over_take(const AppState& state, const std::optional<std::string>& id, bool stored);

}  // namespace velmora::commands
