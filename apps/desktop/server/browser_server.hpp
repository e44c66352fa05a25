#pragma once

// The loopback HTTP and WebSocket server for the browser extension.

#include <memory>

#include "apps/desktop/host/app_state.hpp"
#include "apps/desktop/host/shell_port.hpp"

namespace velmora {

// Reads the port from the engine's settings and serves on threads of its
// own; returns at once. A failure to start is logged and never stops the
// program.
void launch_browser_server(std::shared_ptr<ShellPort> shell, std::shared_ptr<const AppState> state);

}  // namespace velmora
