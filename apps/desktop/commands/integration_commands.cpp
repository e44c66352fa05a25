// What the page learns of the browser integration server.

#include "apps/desktop/commands/command_handlers.hpp"

namespace velmora::commands {

CommandResult get_browser_integration(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  nlohmann::ordered_json answer;
  answer["bind_failure"] = nullptr;
  if (const auto failure = state->browser_integration->bind_failure()) {
    answer["bind_failure"] = {
        {"port", failure->port}, {"error", failure->error}, {"port_in_use", failure->port_in_use}};
  }
  return record_answer(answer);
}

}  // namespace velmora::commands
