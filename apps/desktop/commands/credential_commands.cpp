// Saved site logins: list, write (add and update are one operation), delete;
// and where their passwords are kept.

#include "apps/desktop/commands/command_handlers.hpp"
#include "core/store/credentials.hpp"
#include "types/site_credential.hpp"

namespace velmora::commands {

namespace {

// Add and update both land here, so neither checks whether the record already exists. The answer
// is serialized from the object handed to save_credential; nothing is read back from the store.
CommandResult save(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(credential, args.required("credential", deserialize_site_credential));
  VELMORA_TRY(core, lock_core(*state));
  auto saved = save_credential(*core->download_manager->pool(), credential);
  if (!saved) return fail(core_error_message(saved.error()));
  return record_answer(serialize_site_credential(credential));
}

}  // namespace

CommandResult get_credentials(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  auto credentials = list_credentials(*core->download_manager->pool());
  if (!credentials) return fail(core_error_message(credentials.error()));
  // An empty list answers an empty array, not null.
  return array_answer(credentials.value(), [](const SiteCredential& credential) {
    return record_answer(serialize_site_credential(credential));
  });
}

CommandResult add_credential(const CommandCall& call) {
  return save(call);
}

CommandResult update_credential(const CommandCall& call) {
  return save(call);
}

// Follows the same steps as run_on_id, but the delete is a free function on the store's pool and
// not a Core member, so it cannot be passed there as an operation. A malformed id fails before the
// engine is asked for.
CommandResult delete_credential(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(text, args.required("id", read_string));
  VELMORA_TRY(id, parse_id(text));
  VELMORA_TRY(core, lock_core(*state));
  return status_answer(delete_credential_record(*core->download_manager->pool(), id));
}

// Reads no argument, so state and engine are fetched in one step.
CommandResult get_secret_storage(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  nlohmann::ordered_json answer;
  answer["in_database"] = core->download_manager->pool()->secrets_in_database();
  return record_answer(answer);
}

}  // namespace velmora::commands
