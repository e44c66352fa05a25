// What the page learns of the browser integration server.

#include "apps/desktop/commands/command_handlers.hpp"

namespace velmora::commands {

// Lets the page see whether the browser integration server failed to bind, list the extension
// origins with their verdicts, and decide on one of them. Each command reads or writes objects
// held by the application state and does not look up the core. A decision names its origin by the
// same text the list gives out.
CommandResult get_browser_integration(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  nlohmann::ordered_json answer;
  // Set to null first, so the key is present in the answer even when there is no failure to
  // describe.
  answer["bind_failure"] = nullptr;
  if (const auto failure = state->browser_integration->bind_failure()) {
    answer["bind_failure"] = {
        {"port", failure->port}, {"error", failure->error}, {"port_in_use", failure->port_in_use}};
  }
  return record_answer(answer);
}

}  // namespace velmora::commands

namespace velmora::commands {

CommandResult get_extension_origins(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  return array_answer(state->extension_origins->list(), [](const ExtensionOriginEntry& entry) {
    nlohmann::ordered_json answer;
    answer["origin"] = entry.origin;
    answer["browser"] = entry.browser;
    answer["state"] = origin_verdict_text(entry.verdict);
    answer["asked_at"] = json_time_text(entry.asked_at);
    return record_answer(answer);
  });
}

CommandResult set_extension_origin(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(origin, args.required("origin", read_string));
  VELMORA_TRY(allowed, args.required("allowed", read_bool));
  return status_answer(state->extension_origins->decide(origin, allowed));
}

}  // namespace velmora::commands
