// The engine's state as one JSON document, out and back in.

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/core_export.hpp"

namespace velmora::commands {

// Takes no arguments, so only a missing state, a missing engine or the export itself can fail.
CommandResult export_data(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  auto document = export_document(*core);
  if (!document) return fail(core_error_message(document.error()));
  return nlohmann::json(std::move(document).value());
}

CommandResult import_data(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  // The document arrives as one JSON string, not as an object, and goes to apply_import unparsed.
  // Success answers null.
  VELMORA_TRY(data, args.required("data", read_string));
  VELMORA_TRY(core, lock_core(*state));
  return status_answer(apply_import(*core, data));
}

}  // namespace velmora::commands
