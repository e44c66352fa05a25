/*
 * Turns a comma-separated directive text into a list of target prefixes with levels plus one
 * fallback level, and looks up the level for a target in it. The strict entry point only checks
 * the items and then hands the unchanged text to the lenient parser, so both build the filter with
 * the same code. Lookup depends on the order that the parser's final sort leaves behind.
 */
#include "core/runtime/log_filter.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmora::log {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Matches the whole word in any letter case, so "WARN" and "Warning" both give warn. Nullopt is
// not always an error: without an "=", parse() takes an unknown word such as "infos" as a target
// name.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

bool covers(std::string_view directive_target, std::string_view target) {
  // substr() clamps its length, so a target shorter than the directive compares unequal here. Past
  // this check the offset below cannot exceed the target's size, where substr() would throw.
  if (target.substr(0, directive_target.size()) != directive_target) return false;
  const std::string_view rest = target.substr(directive_target.size());
  return rest.empty() || rest.substr(0, 2) == "::";
}

bool is_target(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-' ||
           c == '.';
  });
}

bool is_strict_item(std::string_view item) {
  const std::size_t equals = item.find('=');
  if (equals == std::string_view::npos) return parse_level(item) || is_target(item);
  if (item.find('=', equals + 1) != std::string_view::npos) return false;
  return is_target(trim(item.substr(0, equals))) &&
         parse_level(trim(item.substr(equals + 1))).has_value();
}

}  // namespace

std::optional<LogFilter> LogFilter::parse_strict(std::string_view directives) {
  std::string_view rest = directives;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!item.empty() && !is_strict_item(item)) return std::nullopt;
  }
  // Only empty items are left for parse() to skip, so an empty text yields the default filter
  // rather than nullopt.
  return parse(directives);
}

LogFilter LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  std::optional<spdlog::level::level_enum> fallback;
  while (!directives.empty()) {
    const std::size_t comma = directives.find(',');
    const std::string_view item = trim(directives.substr(0, comma));
    directives =
        comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (item.empty()) continue;

    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (const auto level = parse_level(item)) {
        // A later bare level replaces an earlier one: "info,debug" falls back to debug.
        fallback = level;
      } else {
        filter.directives_.push_back({std::string(item), spdlog::level::trace});
      }
      continue;
    }
    const std::string_view target = trim(item.substr(0, equals));
    const auto level = parse_level(trim(item.substr(equals + 1)));
    if (target.empty() || !level) continue;
    filter.directives_.push_back({std::string(target), *level});
  }

  // Decided after the loop because a bare level may come last: "a=debug" alone turns other targets
  // off, "a=debug,info" leaves them at info.
  if (fallback) {
    filter.fallback_ = *fallback;
  } else if (!filter.directives_.empty()) {
    filter.fallback_ = spdlog::level::off;
  }
  // Longest first so the first match is the most specific; a later item for
  // the same target overrides an earlier one.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  const Directive* match = nullptr;
  for (const Directive& directive : directives_) {
    // Directives of equal length are still tried after a match, so the last one wins: with
    // "a=info,b=warn,a=debug", target "a::x" matches info, then debug.
    if (match != nullptr && directive.target.size() < match->target.size()) break;
    if (covers(directive.target, target)) match = &directive;
  }
  return match != nullptr ? match->level : fallback_;
}

}  // namespace velmora::log
