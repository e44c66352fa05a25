#include "apps/desktop/host/engine_stop.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "apps/desktop/state/app_state.hpp"

namespace velmora {

std::shared_future<void> stop_engine_in_background(std::shared_ptr<const AppState> state) {
  auto stopped = std::make_shared<std::promise<void>>();
  std::shared_future<void> answer = stopped->get_future().share();
  std::shared_ptr<const Core> core = state ? state->core : nullptr;
  if (!core) {
    stopped->set_value();
    return answer;
  }
  try {
    std::thread([core = std::move(core), stopped] {
      core->shutdown();
      stopped->set_value();
    }).detach();
  } catch (const std::exception&) {
    // No thread for it: the quit goes on, and the next start-up repairs
    // the running rows from what was stored.
    stopped->set_value();
  }
  return answer;
}

}  // namespace velmora
