#pragma once

// The log filter read from the environment, in the usual directive form:
// comma-separated items, each either a level ("info") that applies to every
// target, or "target=level" for a target and everything below it
// ("velmora_core::engine=debug" also covers "velmora_core::engine::manager",
// not "velmora_core::engineer"). A bare target means trace for it. The most
// specific target wins. Levels: trace, debug, info, warn, error, off.
//
// Items that cannot be read are skipped. A text with no usable item gives
// "info"; one with target items but no bare level turns other targets off.
// The program's start reads the variable strictly instead (parse_strict):
// there one unreadable item rejects the whole text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace velmora::log {

class LogFilter {
 public:
  // The filter "info".
  LogFilter() = default;

  static LogFilter parse(std::string_view directives);
  // Nullopt when any item is unreadable: an "=" without a target or a
  // known level, more than one "=", or a target with characters other
  // than letters, digits, '_', ':', '-' and '.'. Empty items are skipped.
  static std::optional<LogFilter> parse_strict(std::string_view directives);

  // The lowest level that passes for `target`.
  spdlog::level::level_enum level_for(std::string_view target) const;

  bool enabled(spdlog::level::level_enum level, std::string_view target) const {
    return level != spdlog::level::off && level >= level_for(target);
  }

 private:
  struct Directive {
    std::string target;
    spdlog::level::level_enum level;
  };

  std::vector<Directive> directives_;  // longest target first
  spdlog::level::level_enum fallback_ = spdlog::level::info;
};

}  // namespace velmora::log
