#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/json_reader.hpp"

namespace velmora {

// Numbered from Monday = 0.
enum class Weekday : std::uint8_t { Mon, Tue, Wed, Thu, Fri, Sat, Sun };

// "mon" .. "sun": the JSON form.
std::string_view weekday_json_name(Weekday day);
// "Mon" .. "Sun": log lines and debug texts.
std::string_view weekday_debug_name(Weekday day);

// Three-letter or full English name in any case ("MONDAY", "tue", "Sun").
// Fails with "Invalid weekday: x", x being the text lower-cased.
JsonResult<Weekday> read_weekday(const nlohmann::json& value);

}  // namespace velmora
