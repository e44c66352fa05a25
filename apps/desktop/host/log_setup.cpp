/*
 * Turns two environment variables into the logger's filter and colour setting, then attaches the
 * page forwarder behind that filter.
 */
#include "apps/desktop/host/log_setup.hpp"

#include <cstdlib>
#include <string_view>

#include "core/runtime/log.hpp"
#include "core/runtime/log_filter.hpp"
#include "types/utf8.hpp"

namespace velmora {

std::string log_filter_directives(const char* raw) {
  if (raw == nullptr) return "info";
  const std::string_view text(raw);
  if (!is_valid_utf8(text)) return "info";
  if (!log::LogFilter::parse_strict(text)) return "info";
  // Only text that already parsed gets here, so a value like " , " counts as an empty filter, not
  // an unreadable one.
  if (text.find_first_not_of(", \t\r\n") == std::string_view::npos) return "error";
  return std::string(text);
}

bool console_colour(const char* no_color) {
  if (no_color == nullptr || *no_color == '\0') return true;
  // NO_COLOR=1 turns colour off.
  return !is_valid_utf8(no_color);
}

void install_logging(std::shared_ptr<LogForwarder> forwarder) {
  log::set_filter(log_filter_directives(std::getenv(log::kFilterVariable)));
  log::set_console_colour(console_colour(std::getenv("NO_COLOR")));
  log::add_sink(std::move(forwarder), log::SinkScope::Filtered);
}

}  // namespace velmora
