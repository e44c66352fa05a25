#pragma once

// Named loggers, one per target (the module path: "velmora_core",
// "velmora_core::engine::manager", ...), all writing to the same sinks.
//
// Every logger has a single dispatching sink, so sinks can be added and
// removed at any time while other threads log. A sink receives either the
// lines that pass the environment filter (the console, forwarders) or every
// line (test captures); while a sink of the second kind is attached, loggers
// let trace lines through and the filter is applied per sink.
//
// Usage: velmora::log::logger("velmora_core::queue")->info("[start] queue {}", id);

#include <memory>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "core/runtime/log_filter.hpp"

namespace velmora::log {

inline constexpr const char* kFilterVariable = "VELMORA_LOG";

// The logger of `target`, created on first use; safe from any thread.
std::shared_ptr<spdlog::logger> logger(std::string_view target);
inline std::shared_ptr<spdlog::logger> get(std::string_view target) {
  return logger(target);
}

// Reads the filter from VELMORA_LOG ("info" when unset). The first use of
// logging does this too; call it again after changing the environment.
void init_from_env();

// Replaces the filter, in the directive form described in log_filter.hpp.
void set_filter(std::string_view directives);

// Replaces the console sink by one that always (or never) colours its
// lines, whether or not standard output is a terminal. Until then the
// console colours when it is a terminal and NO_COLOR is empty or unset.
void set_console_colour(bool colour);

enum class SinkScope {
  Filtered,    // lines that pass the filter
  Everything,  // every line of every level
};

// Attaches `sink` to every existing and future logger.
void add_sink(spdlog::sink_ptr sink, SinkScope scope = SinkScope::Filtered);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace velmora::log
