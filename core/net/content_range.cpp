/*
 * Reads the same header text two ways: one looks only at the total, the other refuses the whole
 * value when one part is wrong.
 */
#include "core/net/content_range.hpp"

#include "core/net/http_headers.hpp"

namespace velmora {

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  const auto slash = value.rfind('/');
  const std::string_view total = slash == std::string_view::npos ? value : value.substr(slash + 1);
  if (total == "*") return std::nullopt;
  return parse_header_number(total);
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view unit = "bytes ";
  if (value.substr(0, unit.size()) != unit) return std::nullopt;
  value.remove_prefix(unit.size());
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  const std::string_view first_text = value.substr(0, dash);
  const std::string_view last_text = value.substr(dash + 1, slash - dash - 1);
  const std::string_view total_text = value.substr(slash + 1);
  // parse_header_number accepts a leading "+", which has no place here.
  const auto plain = [](std::string_view text) {
    return !text.empty() && text.front() != '+' ? parse_header_number(text) : std::nullopt;
  };
  const auto first = plain(first_text);
  const auto last = plain(last_text);
  if (!first || !last || *first > *last) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  if (total_text != "*") {
    range.total = plain(total_text);
    // An unreadable total fails the whole value, so an absent total in the result can only mean
    // "*".
    if (!range.total) return std::nullopt;
  }
  return range;
}

}  // namespace velmora
