#include "apps/desktop/host/log_forwarder.hpp"

namespace velmora {
namespace {

const char* level_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return "debug";
    case spdlog::level::info:
      return "info";
    case spdlog::level::warn:
      return "warn";
    default:
      return "error";
  }
}

// The developer console keeps its last lines in the page's memory, and a
// line may quote an address a browser handed over (up to 64 KiB): the page
// gets the start of a long line, the console output keeps it whole.
constexpr std::size_t kForwardedMessageBytes = 2048;

std::string forwarded_text(std::string_view payload) {
  if (payload.size() <= kForwardedMessageBytes) return std::string(payload);
  std::size_t cut = kForwardedMessageBytes;
  // Never split a UTF-8 sequence: back up to the start of the one cut through.
  while (cut > 0 && (static_cast<unsigned char>(payload[cut]) & 0xC0) == 0x80) --cut;
  return std::string(payload.substr(0, cut)) + "\u2026";
}

}  // namespace

nlohmann::json backend_log_entry(const spdlog::details::log_msg& message) {
  using nlohmann::json;
  const std::string target(message.logger_name.data(), message.logger_name.size());
  const bool located = !message.source.empty();
  return {{"fields", json::object()},
          {"file", located ? json(message.source.filename) : json(nullptr)},
          {"level", level_text(message.level)},
          {"line", located ? json(message.source.line) : json(nullptr)},
          {"message", forwarded_text({message.payload.data(), message.payload.size()})},
          {"module", target},
          {"target", target}};
}

void LogForwarder::record_app_handle(std::shared_ptr<ShellPort> shell) {
  std::call_once(once_, [&] {
    owner_ = std::move(shell);
    shell_.store(owner_.get(), std::memory_order_release);
  });
}

void LogForwarder::log(const spdlog::details::log_msg& message) {
  ShellPort* shell = shell_.load(std::memory_order_acquire);
  if (shell == nullptr) return;
  try {
    (void)shell->emit_to_page("backend-log", backend_log_entry(message));
  } catch (...) {
    // Dropped without a trace, like a failed emit.
  }
}

std::shared_ptr<LogForwarder> process_log_forwarder() {
  // Never destroyed: detached threads may log while statics are torn down.
  static const auto* const forwarder =
      new std::shared_ptr<LogForwarder>(std::make_shared<LogForwarder>());
  return *forwarder;
}

}  // namespace velmora
