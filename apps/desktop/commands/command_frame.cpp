/*
 * Carries the shared steps of a command from its invocation to its answer. Handlers take the state
 * from the shell, read arguments through ArgReader, parse ids and fetch the engine last; each step
 * returns a Result whose error text becomes the answer. The answer helpers at the end turn engine
 * outcomes and records into that same form.
 */
#include "apps/desktop/commands/command_frame.hpp"

#include "types/uuid_parser.hpp"

namespace velmora::commands {

const nlohmann::json* ArgReader::find(std::string_view key) const {
  // Arguments that are no object count as having no keys, so a required key fails as missing and
  // an optional one gives none. A found value points into the call's own arguments.
  if (!call_.args.is_object()) return nullptr;
  const auto found = call_.args.find(std::string(key));
  return found == call_.args.end() ? nullptr : &*found;
}

// A returned text is the error itself. The readers ask this before find, which would take binary
// arguments for an absent key and let an optional one pass.
std::optional<std::string> ArgReader::bytes_payload(std::string_view key) const {
  if (!call_.args.is_binary()) return std::nullopt;
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     call_.name, key);
}

std::string ArgReader::invalid_args(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason);
}

Result<std::shared_ptr<const AppState>, std::string> get_app_state(const CommandCall& call) {
  std::shared_ptr<const AppState> state = call.shell ? call.shell->app_state() : nullptr;
  if (!state) {
    return fail(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before "
        "using this command",
        "state", call.name));
  }
  return state;
}

Result<std::shared_ptr<const Core>, std::string> lock_core(const AppState& state) {
  if (!state.core) return fail(std::string("Core not initialized"));
  // No mutex is taken here; the caller gets a shared handle.
  return state.core;
}

Result<std::shared_ptr<const Core>, std::string> state_and_core(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  return lock_core(*state);
}

Result<Uuid, std::string> parse_id(std::string_view text) {
  return parse_uuid_with_reason(text);
}

CommandResult status_answer(const CoreStatus& status) {
  if (!status) return fail(core_error_message(status.error()));
  return null_answer();
}

CommandResult record_answer(const nlohmann::ordered_json& value) {
  // The plain JSON type sorts object keys, so {"b", "a"} comes out as {"a", "b"}.
  return nlohmann::json(value);
}

CommandResult run_on_id(const CommandCall& call, IdOperation operation) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(text, args.required("id", read_string));
  VELMORA_TRY(id, parse_id(text));
  VELMORA_TRY(core, lock_core(*state));
  return status_answer(((*core).*operation)(id));
}

CommandResult download_answer(const Download& download) {
  auto value = download_to_ordered_json(download);
  if (!value) return fail(core_error_message(CoreError::serialization(value.error().message)));
  return record_answer(value.value());
}

}  // namespace velmora::commands
