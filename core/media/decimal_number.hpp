#pragma once

// Numbers as playlists and manifests write them. Servers send anything, so a
// number is only taken when the whole text is one: an optional leading "+",
// then digits, nothing else, and no overflow. Anything else is no number,
// never a partial one.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// A decimal floating-point text: optional sign, digits with an optional
// fraction (at least one digit overall), optional exponent; or "inf",
// "infinity" or "nan" in any case. Hexadecimal forms and spaces are refused.
std::optional<double> parse_decimal_double(std::string_view text);

}  // namespace velmora
