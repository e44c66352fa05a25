/*
 * Turns a pause, resume or cancel request into one engine call and its answer; the id is parsed
 * first, so a malformed one is refused without waiting for the lock.
 */
#include "apps/desktop/server/control_routes.hpp"

#include "apps/desktop/server/api_response.hpp"

namespace velmora {

void handle_download_control(const ServerEnv& env, ControlAction action, const std::string& id,
                             Respond respond) {
  const auto parsed = parse_uuid(id);
  if (!parsed) {
    respond(write_api_response(ApiResponse::failure("Invalid download ID")));
    return;
  }
  auto state = env.state;
  run_locked(
      env, LockSide::write, [state, action, uuid = *parsed, respond](FifoRwLock::Guard guard) {
        const Core& core = state->core;
        CoreStatus done = action == ControlAction::pause    ? core.pause_download(uuid)
                          : action == ControlAction::resume ? core.resume_download(uuid)
                                                            : core.cancel_download(uuid);
        const ApiResponse response =
            done ? ApiResponse::ok() : ApiResponse::failure(core_error_message(done.error()));
        // The response is complete by now, so the write side goes back first and sending the
        // answer holds up nobody else.
        guard.release();
        respond(write_api_response(response));
      });
}

}  // namespace velmora
