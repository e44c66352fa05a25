#pragma once

// The routes through which the extension reads the program's state.

#include "apps/desktop/server/http_exchange.hpp"
#include "apps/desktop/server/server_state.hpp"

namespace velmora {

inline constexpr const char* browser_api_version = "1.0.0";

// Answers at once, takes no lock: liveness must show while a pause holds
// the write side.
ServerAnswer handle_ping();
void handle_status(const ServerEnv& env, Respond respond);
void handle_list_queues(const ServerEnv& env, Respond respond);
void handle_list_downloads(const ServerEnv& env, Respond respond);

}  // namespace velmora
