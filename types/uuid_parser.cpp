#include "types/uuid_parser.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

namespace velmora {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray
// byte, so a broken sequence still moves on).
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string invalid_character(std::string_view character, std::size_t index) {
  return fmt::format(
      "invalid character: expected an optional prefix of `urn:uuid:` followed by "
      "[0-9a-fA-F-], found `{}` at {}",
      character, index);
}

// Why `input` is no UUID, judged in this order: the first character that
// cannot appear at all, then a plain form of the wrong length, then the
// number of hyphen-separated groups, then the first group of the wrong length.
std::string refusal_reason(std::string_view input) {
  std::string_view body = input;
  std::size_t offset = 0;
  bool simple = true;
  if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
    offset = 1;
    simple = false;
  } else if (body.substr(0, kUrnPrefix.size()) == kUrnPrefix) {
    body.remove_prefix(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    simple = false;
  }

  std::size_t hyphens = 0;
  std::array<std::size_t, 4> hyphen_at{};
  for (std::size_t i = 0; i < body.size();) {
    const auto byte = static_cast<unsigned char>(body[i]);
    if (byte >= 0x80) {
      const std::size_t length = std::min(utf8_sequence_length(byte), body.size() - i);
      return invalid_character(body.substr(i, length), i + offset + 1);
    }
    if (byte == '-') {
      if (hyphens < hyphen_at.size()) hyphen_at[hyphens] = i;
      ++hyphens;
    } else if (!is_hex_digit(byte)) {
      return invalid_character(body.substr(i, 1), i + offset + 1);
    }
    ++i;
  }

  if (hyphens == 0 && simple) {
    return fmt::format("invalid length: expected length 32 for simple format, found {}",
                       input.size());
  }
  if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);

  constexpr std::array<std::size_t, 5> kGroupStarts{0, 9, 14, 19, 24};
  constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};
  for (std::size_t group = 0; group < 4; ++group) {
    if (hyphen_at[group] != kGroupStarts[group + 1] - 1) {
      return fmt::format("invalid group length in group {}: expected {}, found {}", group,
                         kGroupLengths[group], hyphen_at[group] - kGroupStarts[group]);
    }
  }
  return fmt::format("invalid group length in group 4: expected 12, found {}",
                     input.size() - kGroupStarts[4]);
}

}  // namespace

Result<Uuid, std::string> parse_uuid_with_reason(std::string_view text) {
  if (auto id = parse_uuid(text)) return *id;
  return fail(refusal_reason(text));
}

}  // namespace velmora
