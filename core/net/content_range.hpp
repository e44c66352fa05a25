#pragma once

// Reading a Content-Range header ("bytes 0-99/1000", "bytes 0-99/*").

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// The total after the last "/" (the whole text when there is none), read
// as a plain unsigned decimal; nullopt for "*" or anything unreadable.
std::optional<std::uint64_t> content_range_total(std::string_view value);

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;              // inclusive
  std::optional<std::uint64_t> total;  // absent for "*"
};

// The strict form "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), with
// FIRST <= LAST; nullopt for anything else.
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace velmora
