#pragma once

// Pause, resume and cancel one download by id: each holds the write side
// of the state's lock for exactly its engine call.

#include <string>

#include "apps/desktop/server/server_state.hpp"

namespace velmora {

enum class ControlAction { pause, resume, cancel };

// `id` is the path parameter, already percent-decoded.
void handle_download_control(const ServerEnv& env, ControlAction action, const std::string& id,
                             Respond respond);

}  // namespace velmora
