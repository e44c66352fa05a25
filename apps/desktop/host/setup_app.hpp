#pragma once

// The start-up hook: the shell calls it once on the GTK thread, after the
// window "main" exists. It starts the engine and brings the program to
// life (event forwarder, browser server, application state, link handler).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/host/log_forwarder.hpp"
#include "apps/desktop/state/app_state.hpp"
#include "apps/desktop/state/shell_port.hpp"
#include "core/core.hpp"

namespace velmora {

inline constexpr const char* host_log_target = "velmora_downloader_lib";

using BrowserServerLauncher =
    std::function<void(std::shared_ptr<ShellPort>, std::shared_ptr<const AppState>)>;

struct SetupDependencies {
  // The forwarder that starts sending log lines to the page at step one.
  std::shared_ptr<LogForwarder> log_forwarder;
  // The application data directory, or the text of why there is none.
  std::function<Result<std::filesystem::path, std::string>()> data_dir;
  BrowserServerLauncher launch_browser_server;
  CoreOptions core_options;
  // Keeps the autostart entry in step with the settings: called with the
  // settings at start and after every successful save.
  std::function<void(const Settings&)> keep_autostart;
};

// The program's own: the process forwarder, the directory from the
// environment and the real browser server.
SetupDependencies default_setup_dependencies();

// Answers success, or the text the shell ends start-up with: the engine's
// error message (after one ERROR line "Failed to initialize Velmora
// Downloader: {}"), or "Failed to get app data directory".
ShellStatus setup_app(const std::shared_ptr<ShellPort>& shell, SetupDependencies dependencies);

}  // namespace velmora
