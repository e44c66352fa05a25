#pragma once

// Carries the engine's events to the page: one long-lived thread with its
// own receiver of the engine's channel, emitting one page event per engine
// event in the order the engine sent them, except that progress values are
// thinned to the newest per download and segment (progress_coalescer.hpp).

#include <memory>

#include "apps/desktop/state/app_state.hpp"
#include "apps/desktop/state/shell_port.hpp"
#include "core/core.hpp"
#include "core/runtime/broadcast.hpp"
#include "types/core_event.hpp"

namespace velmora {

// Told to the page when the forwarder fell behind the engine's channel and
// events were lost: the page then reads the engine's download list again.
inline constexpr const char* events_lagged_page_event = "events-lagged";

// Emits every event the receiver yields, progress thinned; a lag or a failed emit is logged
// at WARN and forwarding goes on. A lag is also emitted to the page as
// events-lagged ({"missed": n}) before the values that follow it.
void forward_core_events(ShellPort& shell, BroadcastReceiver<CoreEvent> receiver);

// Subscribes now (events sent after this call are forwarded) and forwards
// on a detached thread until the engine's channel closes.
void start_core_event_forwarder(std::shared_ptr<ShellPort> shell, const Core& core);

}  // namespace velmora
