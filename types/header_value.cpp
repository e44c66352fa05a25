/*
 * Finds the first control byte in a text and words the refusal; the optional and hand-over forms
 * all end in the one byte test of header_value_fault().
 */
#include "types/header_value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

std::optional<std::string> header_value_fault(std::string_view member, std::string_view value) {
  const auto bad = std::find_if(value.begin(), value.end(), [](char c) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (bad == value.end()) return std::nullopt;
  return control_character_fault(member, static_cast<unsigned char>(*bad));
}

std::string control_character_fault(std::string_view member, char32_t code) {
  // Zero-padded to at least four hex digits: 0x0D is shown as U+000D.
  return fmt::format("Invalid {}: control character U+{:04X} is not allowed", member,
                     static_cast<std::uint32_t>(code));
}

std::optional<std::string> text_value_fault(std::string_view member,
                                            const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return header_value_fault(member, *value);
}

std::optional<std::string> handover_header_fault(const std::optional<std::string>& referrer,
                                                 const std::optional<std::string>& cookies) {
  if (auto fault = text_value_fault("referrer", referrer)) return fault;
  return text_value_fault("cookies", cookies);
}

}  // namespace velmora
