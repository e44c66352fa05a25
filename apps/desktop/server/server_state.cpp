/*
 * Queues work on the state's lock, then passes the granted guard to the blocking executor.
 */
#include "apps/desktop/server/server_state.hpp"

namespace velmora {

void run_locked(const ServerEnv& env, LockSide side, std::function<void(FifoRwLock::Guard)> work) {
  auto run_blocking = env.run_blocking;
  env.state->lock.acquire(side, [run_blocking, work = std::move(work)](FifoRwLock::Guard guard) {
    // Shared because std::function needs a copyable callable.
    auto held = std::make_shared<FifoRwLock::Guard>(std::move(guard));
    run_blocking([held, work] { work(std::move(*held)); });
  });
}

}  // namespace velmora
