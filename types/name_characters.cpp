/*
 * Checks a browser's file name in two passes: the general text check first, then a scan by code
 * point for characters that alter how the name is displayed.
 */
#include "types/name_characters.hpp"

#include "types/header_value.hpp"
#include "types/utf8.hpp"

namespace velmora {

bool is_name_disguising(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x0085 || code == 0x2028 || code == 0x2029;
}

std::optional<std::string> file_name_fault(std::string_view member,
                                           const std::optional<std::string>& value) {
  if (auto fault = text_value_fault(member, value)) return fault;
  if (!value) return std::nullopt;
  for (std::size_t pos = 0; pos < value->size();) {
    const Utf8Char c = utf8_char_at(*value, pos);
    // Bytes that are not valid UTF-8 are stepped over, so their code is never compared.
    if (c.valid && is_name_disguising(c.code)) {
      return control_character_fault(member, c.code);
    }
    pos += c.length;
  }
  return std::nullopt;
}

}  // namespace velmora
