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

}  // namespace

nlohmann::json backend_log_entry(const spdlog::details::log_msg& message) {
  using nlohmann::json;
  const std::string target(message.logger_name.data(), message.logger_name.size());
  const bool located = !message.source.empty();
  return {{"fields", json::object()},
          {"file", located ? json(message.source.filename) : json(nullptr)},
          {"level", level_text(message.level)},
          {"line", located ? json(message.source.line) : json(nullptr)},
          {"message", std::string(message.payload.data(), message.payload.size())},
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
