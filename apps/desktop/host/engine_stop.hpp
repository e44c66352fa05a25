#pragma once

// The engine's stop at quit. The program ends with _exit, never tearing
// the engine down, so without this a running download's row keeps what
// its last timed write stored, and a stream's what its last note stored.
// Stopped, every run stores the count it ended with (Core::shutdown), and
// the rows read at the next start show what the page showed. The stop runs
// on a thread of its own: a store that does not answer must not hold the
// quit, which waits for it only up to a bound.

#include <future>
#include <memory>

#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

// Starts stopping the engine of `state` (null, or without one: nothing to
// stop) and answers a future that is ready once it has stopped; never
// waits itself.
std::shared_future<void> stop_engine_in_background(std::shared_ptr<const AppState> state);

}  // namespace velmora
