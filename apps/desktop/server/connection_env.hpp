/*
 * Bundles what start builds once for all connections; copies share the same threads, slots and
 * gate through their pointers, while the limits are copied.
 */
#pragma once

#include <memory>

#include "apps/desktop/server/background_threads.hpp"
#include "apps/desktop/server/connection_slots.hpp"
#include "apps/desktop/server/peer_gate.hpp"
#include "apps/desktop/server/server_state.hpp"

namespace velmora {

// What every connection of the server carries.
struct ConnectionEnv {
  ServerEnv server;
  std::shared_ptr<BackgroundThreads> threads;
  ServerLimits limits;
  std::shared_ptr<ConnectionSlots> slots;
  std::shared_ptr<PeerGate> gate;
};

}  // namespace velmora
