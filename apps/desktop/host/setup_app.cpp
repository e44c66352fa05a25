/*
 * Brings the engine up and ties it to the shell in a fixed order. setup_app finds the data
 * directory, builds the engine in it, and wraps both in one shared state that the browser server
 * and the shell are then handed. A failure in the first two steps ends start-up with its text,
 * while a failed autostart update is only logged.
 */
#include "apps/desktop/host/setup_app.hpp"

#include "apps/desktop/commands/settings_saved.hpp"
#include "apps/desktop/host/autostart_entry.hpp"
#include "apps/desktop/host/core_event_forwarder.hpp"
#include "apps/desktop/host/data_dir.hpp"
#include "apps/desktop/host/deep_link.hpp"
#include "apps/desktop/host/executable_path.hpp"
#include "apps/desktop/server/browser_server.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

SetupDependencies default_setup_dependencies() {
  SetupDependencies dependencies;
  dependencies.log_forwarder = process_log_forwarder();
  dependencies.data_dir = app_data_dir_from_environment;
  dependencies.launch_browser_server = launch_browser_server;
  dependencies.keep_autostart = [](const Settings& settings) {
    const auto config_home = user_config_home();
    // Without a configuration home there is no place for the entry, so nothing is done.
    if (!config_home) return;
    if (auto kept = apply_autostart(settings.start_on_boot, *config_home, saved_executable_path());
        !kept) {
      log::logger(host_log_target)->warn("Failed to update the autostart entry: {}", kept.error());
    }
  };
  return dependencies;
}

ShellStatus setup_app(const std::shared_ptr<ShellPort>& shell, SetupDependencies dependencies) {
  const auto log = log::logger(host_log_target);
  if (dependencies.log_forwarder) dependencies.log_forwarder->record_app_handle(shell);

  auto data_dir = dependencies.data_dir();
  if (!data_dir) return fail(std::move(data_dir).error());

  auto core = new_core(*data_dir, std::move(dependencies.core_options));
  if (!core) {
    const std::string message = core_error_message(core.error());
    log->error("Failed to initialize Velmora Downloader: {}", message);
    return fail(message);
  }
  // Built mutable because the extension origins need the engine's own pool; it becomes const once
  // complete.
  AppState built{*data_dir, std::make_shared<const Core>(std::move(core).value())};
  built.extension_origins =
      std::make_shared<ExtensionOrigins>(built.core->download_manager->pool());
  auto state = std::make_shared<const AppState>(std::move(built));

  // Forwarding is set up before the browser server launches.
  start_core_event_forwarder(shell, *state->core);
  if (dependencies.launch_browser_server) dependencies.launch_browser_server(shell, state);
  shell->manage(state);
  log->info("Velmora Downloader initialized successfully");

  if (dependencies.keep_autostart) {
    // Applied once directly, since the callback set next serves later saves.
    dependencies.keep_autostart(state->core->current_settings());
    set_settings_saved_callback(dependencies.keep_autostart);
  }

  // The shell owns the listener, so a plain pointer back to it stays valid.
  ShellPort* port = shell.get();
  // Capturing the shared pointer instead would have the shell keep itself alive through its own
  // listener.
  shell->listen_native(std::string(deep_link_event),
                       [port](const std::string& payload) { handle_deep_link(*port, payload); });
  return Unit{};
}

}  // namespace velmora
