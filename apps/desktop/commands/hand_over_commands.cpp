// The dialog's word on a browser's hand-over, and the guard around storing
// one: "taken" is said only once its record is stored.

#include "apps/desktop/commands/hand_over_commands.hpp"

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/runtime/log.hpp"

namespace velmora::commands {

Result<std::optional<std::string>, std::string> begin_hand_over_take(const AppState& state,
                                                                     const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(id, args.optional("handover_id", read_string));
  if (!id) return std::optional<std::string>{};
  if (!state.hand_overs->begin_taking(*id)) {
    return fail(std::string("The browser downloads this file itself now: it stopped waiting"));
  }
  return id;
}

void end_hand_over_take(const AppState& state, const std::optional<std::string>& id, bool stored) {
  if (!id) return;
  state.hand_overs->settle(*id, stored ? HandOverOutcome::taken : HandOverOutcome::given_back);
}

CommandResult settle_hand_over(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id, args.required("id", read_string));
  VELMORA_TRY(outcome_text, args.required("outcome", read_string));
  HandOverOutcome outcome;
  if (outcome_text == "cancelled") {
    outcome = HandOverOutcome::cancelled;
  } else if (outcome_text == "given_back") {
    outcome = HandOverOutcome::given_back;
  } else {
    return fail(fmt::format("Unknown hand-over outcome: {}", outcome_text));
  }
  log::logger(commands_log_target)->info("[settle_hand_over] {} {}", id, outcome_text);
  state->hand_overs->settle(id, outcome);
  return null_answer();
}

}  // namespace velmora::commands
