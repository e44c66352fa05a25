/*
 * Creates, prints and parses UUIDs on top of Boost.Uuid. Parsing picks the layout from the length
 * of the text alone, strips any wrapper and hands the remaining 32 or 36 characters to one digit
 * reader.
 */
#include "types/uuid.hpp"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <ostream>

namespace velmora {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits; the hyphenated layout demands a hyphen at 8, 13, 18, 23.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid id{};
  std::size_t byte = 0;
  bool high = true;
  // The caller must have checked the length: 32 digits, or 36 characters with the hyphens, fill
  // the sixteen bytes exactly, and a longer run of digits would write past them.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_here = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_here) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return std::nullopt;
    // Two digits make a byte, high half first: "a7" stores 0xA0, then ORs in 7 for 0xA7.
    if (high) {
      id.data[byte] = static_cast<std::uint8_t>(value << 4);
    } else {
      id.data[byte] = static_cast<std::uint8_t>(id.data[byte] | value);
      ++byte;
    }
    high = !high;
  }
  return id;
}

}  // namespace

Uuid new_uuid_v4() {
  // The generator is not safe to share; one per thread draws from the OS.
  thread_local boost::uuids::random_generator generator;
  return generator();
}

Uuid nil_uuid() {
  return boost::uuids::nil_uuid();
}

std::string uuid_text(const Uuid& id) {
  return boost::uuids::to_string(id);
}

std::optional<Uuid> parse_uuid(std::string_view text) {
  constexpr std::string_view urn_prefix = "urn:uuid:";
  // 38 is the hyphenated form plus two braces, 45 the same form after the nine-character prefix.
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      // The prefix must match in case, unlike the digits.
      if (text.substr(0, urn_prefix.size()) != urn_prefix) return std::nullopt;
      return parse_digits(text.substr(urn_prefix.size()), true);
    default:
      return std::nullopt;
  }
}

}  // namespace velmora

void boost::uuids::PrintTo(const uuid& id, std::ostream* out) {
  *out << velmora::uuid_text(id);
}
