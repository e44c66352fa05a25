#include "apps/desktop/host/core_event_forwarder.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "apps/desktop/host/core_event_envelope.hpp"
#include "apps/desktop/host/progress_coalescer.hpp"
#include "core/runtime/log.hpp"

namespace velmora {
namespace {

void emit_event(ShellPort& shell, const CoreEvent& event) {
  const auto name = page_event_name(event);
  auto emitted = shell.emit_to_page(name, core_event_envelope(event));
  if (!emitted)
    log::logger(state_log_target)->warn("Failed to emit event {}: {}", name, emitted.error());
}

void emit_events(ShellPort& shell, const std::vector<CoreEvent>& events) {
  for (const auto& event : events) emit_event(shell, event);
}

}  // namespace

void forward_core_events(ShellPort& shell, BroadcastReceiver<CoreEvent> receiver) {
  const auto log = log::logger(state_log_target);
  using clock = std::chrono::steady_clock;
  ProgressCoalescer coalescer(page_progress_periods);
  for (;;) {
    const auto wake = coalescer.next_due();
    auto received = wake ? receiver.recv_for(*wake - clock::now()) : receiver.recv();
    const auto now = clock::now();
    // What fell due arrived before anything received now.
    emit_events(shell, coalescer.due(now));
    if (received.is_closed()) {
      emit_events(shell, coalescer.drain(now));
      log->info("Event channel closed, stopping forwarding");
      return;
    }
    if (received.is_lagged()) {
      log->warn("Event receiver lagged by {} messages", received.missed());
      // Held progress is older than the page's coming re-read: it goes first.
      emit_events(shell, coalescer.drain(now));
      // What was lost is unknown, status changes among it: the page reads
      // the engine's list again rather than trust its own.
      auto emitted = shell.emit_to_page(events_lagged_page_event, {{"missed", received.missed()}});
      if (!emitted)
        log->warn("Failed to emit event {}: {}", events_lagged_page_event, emitted.error());
      continue;
    }
    if (!received.has_value()) continue;
    emit_events(shell, coalescer.offer(std::move(received).value(), now));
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
