// Reading and replacing the user's settings.

#include <mutex>
#include <utility>

#include "apps/desktop/commands/command_handlers.hpp"
#include "apps/desktop/commands/settings_saved.hpp"
#include "core/runtime/log.hpp"
#include "types/settings.hpp"

namespace velmora {

namespace {

std::mutex& callback_mutex() {
  static std::mutex mutex;
  return mutex;
}

SettingsSavedCallback& saved_callback() {
  static SettingsSavedCallback callback;
  return callback;
}

// One update at a time, from the store write to the hook, so the store,
// the engine's copy and the host all end with the values of the same call.
std::mutex& update_mutex() {
  static std::mutex mutex;
  return mutex;
}

void notify_saved(const Settings& saved) {
  SettingsSavedCallback callback;
  {
    std::lock_guard lock(callback_mutex());
    callback = saved_callback();
  }
  if (callback) callback(saved);
}

}  // namespace

void set_settings_saved_callback(SettingsSavedCallback callback) {
  std::lock_guard lock(callback_mutex());
  saved_callback() = std::move(callback);
}

namespace commands {

CommandResult get_settings(const CommandCall& call) {
  VELMORA_TRY(core, state_and_core(call));
  return record_answer(settings_to_json(core->current_settings()));
}

CommandResult update_settings(const CommandCall& call) {
  VELMORA_TRY(state, get_app_state(call));
  const ArgReader args(call);
  VELMORA_TRY(settings, args.required("settings", read_settings));
  log::logger(commands_log_target)
      ->info("update_settings called with default_segments={}", settings.default_segments);
  VELMORA_TRY(core, lock_core(*state));
  std::lock_guard serialised(update_mutex());
  if (auto applied = core->apply_settings(settings); !applied) {
    return fail(core_error_message(applied.error()));
  }
  notify_saved(core->current_settings());
  return null_answer();
}

}  // namespace commands

}  // namespace velmora
