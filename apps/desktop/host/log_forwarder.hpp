#pragma once

// The last stage of the logging pipeline: every line that passed the
// filter also goes to the page as "backend-log", once the start-up hook has
// given the forwarder the shell. It only builds the entry and enqueues it
// (the shell delivers it on the GTK thread), and it never logs its own
// failures: that would feed itself.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/sink.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

// {"fields", "file", "level", "line", "message", "module", "target"}.
// spdlog has no structured fields, so "fields" is always {}; "file" and
// "line" are null unless the call site recorded its source location;
// "module" and "target" are the logger's name.
nlohmann::json backend_log_entry(const spdlog::details::log_msg& message);

class LogForwarder final : public spdlog::sinks::sink {
 public:
  // Write-once: a second call keeps the first shell.
  void record_app_handle(std::shared_ptr<ShellPort> shell);

  void log(const spdlog::details::log_msg& message) override;
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::once_flag once_;
  std::shared_ptr<ShellPort> owner_;
  std::atomic<ShellPort*> shell_{nullptr};
};

// The forwarder of the program's own pipeline.
std::shared_ptr<LogForwarder> process_log_forwarder();

}  // namespace velmora
