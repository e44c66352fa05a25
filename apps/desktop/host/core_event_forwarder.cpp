#include "apps/desktop/host/core_event_forwarder.hpp"

#include <thread>

#include "apps/desktop/host/core_event_envelope.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

void forward_core_events(ShellPort& shell, BroadcastReceiver<CoreEvent> receiver) {
  const auto log = log::logger(state_log_target);
  for (;;) {
    auto received = receiver.recv();
    if (received.is_closed()) {
      log->info("Event channel closed, stopping forwarding");
      return;
    }
    if (received.is_lagged()) {
      log->warn("Event receiver lagged by {} messages", received.missed());
      // What was lost is unknown, status changes among it: the page reads
      // the engine's list again rather than trust its own.
      auto emitted = shell.emit_to_page(events_lagged_page_event, {{"missed", received.missed()}});
      if (!emitted)
        log->warn("Failed to emit event {}: {}", events_lagged_page_event, emitted.error());
      continue;
    }
    if (!received.has_value()) continue;
    const CoreEvent& event = received.value();
    const auto name = page_event_name(event);
    auto emitted = shell.emit_to_page(name, core_event_envelope(event));
    if (!emitted) log->warn("Failed to emit event {}: {}", name, emitted.error());
  }
}

void start_core_event_forwarder(std::shared_ptr<ShellPort> shell, const Core& core) {
  auto receiver = core.event_tx.subscribe();
  // The process ends without stopping it; it holds no handle of the engine.
  std::thread([shell = std::move(shell), receiver = std::move(receiver)]() mutable {
    forward_core_events(*shell, std::move(receiver));
  }).detach();
}

}  // namespace velmora
