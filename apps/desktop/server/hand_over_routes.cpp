#include "apps/desktop/server/hand_over_routes.hpp"

#include <nlohmann/json.hpp>

#include "apps/desktop/server/api_response.hpp"
#include "core/runtime/log.hpp"
#include "types/json_reader.hpp"

namespace velmora {

namespace {

ServerAnswer outcome_answer(const std::string& id, std::string_view outcome) {
  return json_answer(json_text(nlohmann::ordered_json{{"id", id}, {"outcome", outcome}}));
}

// A body that is not this object, or none, is a plain withdrawal: an older
// extension sends none.
bool cancelled_in_browser(const std::string& body) {
  const auto parsed = parse_json_strict(body);
  if (!parsed || !parsed->is_object()) return false;
  const auto reason = parsed->find("reason");
  return reason != parsed->end() && *reason == "cancelled";
}

}  // namespace

ServerAnswer handle_hand_over(const ServerEnv& env, const std::string& id, bool withdraw,
                              const std::string& body) {
  const auto parsed = parse_uuid(id);
  if (!parsed) return write_api_response(ApiResponse::failure("Invalid hand-over ID"));
  const std::string key = uuid_text(*parsed);
  HandOverBook& book = *env.state->hand_overs;
  if (!withdraw) {
    // The browser asks while it holds the download: that keeps it storable.
    const auto outcome = book.asked(key);
    return outcome_answer(key, outcome ? hand_over_outcome_text(*outcome) : "unknown");
  }
  const auto before = book.outcome(key);
  const bool cancelled = cancelled_in_browser(body);
  const HandOverOutcome after = book.withdraw(key, cancelled);
  if (before && !is_final(*before) && is_final(after)) {
    log::get(browser_server_log_target)
        ->info("Hand-over {} {} by the browser", key, cancelled ? "cancelled" : "withdrawn");
    // The page closes the dialog that offers it, or drops it from its turn.
    auto emitted = env.state->shell->emit_to_page(
        "hand-over-settled",
        nlohmann::json{{"id", key}, {"outcome", hand_over_outcome_text(after)}});
    if (!emitted) {
      log::get(browser_server_log_target)
          ->error("Failed to emit hand-over-settled: {}", emitted.error());
    }
  }
  return outcome_answer(key, hand_over_outcome_text(after));
}

}  // namespace velmora
