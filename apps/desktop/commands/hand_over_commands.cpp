// The dialog's word on a browser's hand-over, and the guard around storing
// one: "taken" is said only once its record is stored.

#include "apps/desktop/commands/hand_over_commands.hpp"

#include <utility>

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/runtime/log.hpp"

namespace velmora::commands {

// Ties the storing of a download handed over by a browser to the entry the shared book keeps for
// its id. begin_hand_over_take claims the id and returns a guard; the add command ends that guard
// with its result, and a guard destroyed before then gives the download back. settle_hand_over and
// get_hand_over let the page write and read the same book by id.
HandOverTake::HandOverTake(std::shared_ptr<HandOverBook> book, std::string id)
    : book_(std::move(book)), id_(std::move(id)) {}

// The id is exchanged for nullopt because a moved-from optional still counts as holding a value.
// Without that, both objects would rely on the emptied book pointer alone to keep from settling
// twice.
HandOverTake::HandOverTake(HandOverTake&& other) noexcept
    : book_(std::move(other.book_)), id_(std::exchange(other.id_, std::nullopt)) {}

HandOverTake::~HandOverTake() {
  end(false);
}

void HandOverTake::end(bool stored) {
  if (!id_ || !book_) return;
  // The id is cleared before the book is called, so a second end, or the destructor after
  // end(true), returns early and cannot overwrite the outcome.
  const std::string id = std::exchange(id_, std::nullopt).value();
  book_->settle(id, stored ? HandOverOutcome::taken : HandOverOutcome::given_back);
}

Result<HandOverTake, std::string> begin_hand_over_take(const AppState& state,
                                                       const CommandCall& call) {
  const ArgReader args(call);
  VELMORA_TRY(id, args.optional("handover_id", read_string));
  // An add without "handover_id" gets an empty guard whose end does nothing, so the caller needs
  // no separate path.
  if (!id) return HandOverTake{};
  const auto taking = state.hand_overs->begin_taking(*id);
  if (taking == HandOverBook::Taking::may_store) {
    return HandOverTake(state.hand_overs, std::move(*id));
  }
  // Says where the download is, which is never both places.
  if (taking == HandOverBook::Taking::unknown) {
    return fail(std::string(
        "The program no longer knows this hand-over: the download went back to the browser"));
  }
  const auto outcome = state.hand_overs->outcome(*id);
  if (outcome == HandOverOutcome::cancelled) {
    return fail(std::string("This download was cancelled"));
  }
  if (outcome == HandOverOutcome::taking || outcome == HandOverOutcome::taken) {
    return fail(std::string("This download is added already"));
  }
  return fail(
      std::string("The download went back to the browser, which stopped waiting for an answer"));
}

CommandResult settle_hand_over(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id, args.required("id", read_string));
  VELMORA_TRY(outcome_text, args.required("outcome", read_string));
  // The page spells the ends as the browser API does.
  HandOverOutcome outcome;
  // The page may report just these two ends. "Taken" is refused here, since it is written by
  // HandOverTake::end after the store.
  if (outcome_text == hand_over_outcome_text(HandOverOutcome::cancelled)) {
    outcome = HandOverOutcome::cancelled;
  } else if (outcome_text == hand_over_outcome_text(HandOverOutcome::given_back)) {
    outcome = HandOverOutcome::given_back;
  } else {
    return fail(fmt::format("Unknown hand-over outcome: {}", outcome_text));
  }
  log::logger(commands_log_target)->info("[settle_hand_over] {} {}", id, outcome_text);
  state->hand_overs->settle(id, outcome);
  return null_answer();
}

CommandResult get_hand_over(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(id, args.required("id", read_string));
  nlohmann::ordered_json answer;
  const auto outcome = state->hand_overs->outcome(id);
  answer["outcome"] = outcome
                          ? nlohmann::ordered_json(std::string(hand_over_outcome_text(*outcome)))
                          : nlohmann::ordered_json(nullptr);
  answer["browser_holds"] = state->hand_overs->browser_holds(id);
  return record_answer(answer);
}

}  // namespace velmora::commands
