#include "core/transfer/filename.hpp"

#include <array>
#include <vector>

#include "core/net/http_headers.hpp"
#include "types/ascii_text.hpp"
#include "types/name_characters.hpp"
#include "types/url.hpp"
#include "types/utf8.hpp"

namespace velmora {
namespace {

// One character of the input. Text from outside may hold bytes that are not
// UTF-8; each such byte is its own unit, kept as it is, so nothing here ever
// fails or reads past the end.
struct Character {
  std::size_t offset;
  std::size_t length;
  char32_t code;
  bool valid;
};

Character decode_at(std::string_view text, std::size_t pos) {
  const Utf8Char c = utf8_char_at(text, pos);
  return {pos, c.length, c.code, c.valid};
}

std::vector<Character> units_of(std::string_view text) {
  std::vector<Character> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Character unit = decode_at(text, pos);
    units.push_back(unit);
    pos += unit.length;
  }
  return units;
}

bool is_white_space(const Character& unit) {
  if (!unit.valid) return false;
  const char32_t c = unit.code;
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_forbidden(const Character& unit) {
  return unit.valid && is_forbidden_filename_char(unit.code);
}

std::string_view trim_white_end(std::string_view text) {
  const std::vector<Character> units = units_of(text);
  std::size_t end = units.size();
  while (end > 0 && is_white_space(units[end - 1])) --end;
  return text.substr(0, end == 0 ? 0 : units[end - 1].offset + units[end - 1].length);
}

std::string_view trim_white(std::string_view text) {
  const std::vector<Character> units = units_of(text);
  std::size_t begin = 0;
  while (begin < units.size() && is_white_space(units[begin])) ++begin;
  if (begin == units.size()) return {};
  return trim_white_end(text.substr(units[begin].offset));
}

std::string_view drop_trailing_dots_and_spaces(std::string_view text) {
  // Both are ASCII, and an ASCII byte is never part of a longer sequence.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// A name handed over with leading dots (a server's "..\..\evil.txt" unquotes
// to "....evil.txt") would be saved as a hidden file; browsers drop them.
std::string_view drop_leading_dots_and_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.remove_prefix(1);
  return text;
}

// The longest prefix of at most `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count) {
  const std::vector<Character> units = units_of(text);
  if (units.size() <= count) return text;
  return text.substr(0, units[count].offset);
}

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view first_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  for (const Character& character : units_of(text)) {
    if (character.offset + character.length > max_bytes) break;
    end = character.offset + character.length;
  }
  return text.substr(0, end);
}

bool is_reserved_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 22> kReserved = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (std::string_view reserved : kReserved) {
    if (equals_ignoring_ascii_case(stem, reserved)) return true;
  }
  return false;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The extensions of a compressed file: the extension before them says what
// it holds, and a cut keeps both (".tar.gz", never ".gz" alone).
bool is_compression_extension(std::string_view extension) {
  static constexpr std::array<std::string_view, 11> kCompressed = {
      "gz", "bz2", "bz", "xz", "zst", "lz", "lz4", "lzma", "lzo", "z", "br"};
  for (std::string_view compressed : kCompressed) {
    if (equals_ignoring_ascii_case(extension, compressed)) return true;
  }
  return false;
}

// What a cut keeps whole at the end of a name, without its leading dot: the
// extension, with an inner one of 1 to 4 characters before a compression
// extension ("tar.gz", "sql.xz"); none without an extension.
std::optional<std::string_view> kept_extension(std::string_view name) {
  const NameParts parts = split_extension(name);
  if (!parts.extension || !is_compression_extension(*parts.extension)) return parts.extension;
  const NameParts inner = split_extension(parts.stem);
  if (!inner.extension || inner.extension->size() > 4) return parts.extension;
  return name.substr(inner.stem.size() + 1);
}

// Name with its extension (if any) kept whole and its stem cut by `cut_stem`,
// which gets the room the extension leaves.
template <typename Cut>
std::string cut_keeping_extension(std::string_view name, std::size_t limit, Cut cut_stem) {
  const std::optional<std::string_view> extension = kept_extension(name);
  if (!extension) return std::string(cut_stem(name, limit));
  const std::size_t room = limit - (extension->size() + 1);
  std::string cut(
      trim_white_end(cut_stem(name.substr(0, name.size() - extension->size() - 1), room)));
  cut += '.';
  cut += *extension;
  return cut;
}

std::optional<std::string> decode_extended_value(std::string_view value) {
  const std::string unquoted = unquote_disposition_filename(value);
  const std::size_t first = unquoted.find('\'');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = unquoted.find('\'', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string charset = ascii_lower(std::string_view(unquoted).substr(0, first));
  if (!charset.empty() && charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  std::string name = percent_decode(std::string_view(unquoted).substr(second + 1));
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

bool is_forbidden_filename_char(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_name_disguising(c)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

NameParts split_extension(std::string_view name) {
  const NameParts none{name, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return none;
  const std::string_view candidate = name.substr(dot + 1);
  if (candidate.empty() || candidate.size() > 8) return none;
  bool has_letter = false;
  for (char c : candidate) {
    if (is_ascii_letter(c)) {
      has_letter = true;
    } else if (!is_ascii_digit(c)) {
      return none;
    }
  }
  if (!has_letter) return none;
  return {name.substr(0, dot), candidate};
}

std::optional<std::string> sanitize_filename(std::string_view text) {
  const std::size_t last_separator = text.find_last_of("/\\");
  if (last_separator != std::string_view::npos) text.remove_prefix(last_separator + 1);

  text = trim_white(text);
  if (text.empty() || text == "." || text == "..") return std::nullopt;

  std::string replaced;
  replaced.reserve(text.size());
  for (const Character& character : units_of(text)) {
    if (is_forbidden(character)) {
      replaced += '_';
    } else {
      replaced += text.substr(character.offset, character.length);
    }
  }

  std::string_view cleaned = trim_white(drop_trailing_dots_and_spaces(trim_white(replaced)));
  // White space of any kind between leading dots ("." U+3000 ".x") hides no dot either.
  for (std::string_view before; before != cleaned;) {
    before = cleaned;
    cleaned = trim_white(drop_leading_dots_and_spaces(cleaned));
  }
  if (cleaned.empty()) return std::nullopt;

  std::string name(cleaned);
  if (is_reserved_device_name(split_extension(name).stem)) name = "_" + name;

  if (units_of(name).size() > kMaxFilenameChars) {
    name = cut_keeping_extension(name, kMaxFilenameChars, first_chars);
  }
  if (name.size() > kMaxFilenameBytes) {
    name = cut_keeping_extension(name, kMaxFilenameBytes, first_bytes);
  }
  return name;
}

bool needs_name_cleaning(std::string_view name) {
  // One pass without allocating: start-up asks this of every stored name.
  // Cleaning leaves nothing exactly when every character is white space or
  // a dot.
  bool usable = false;
  for (std::size_t pos = 0; pos < name.size();) {
    const Character unit = decode_at(name, pos);
    if (is_forbidden(unit)) return true;
    usable = usable || (!is_white_space(unit) && !(unit.valid && unit.code == U'.'));
    pos += unit.length;
  }
  return !usable;
}

std::optional<std::string> filename_from_url_path(const Url& url) {
  const std::string_view path = url.path();
  if (url.has_opaque_path() || path.empty() || path.front() != '/') return std::nullopt;

  std::string_view rest = path.substr(1);
  std::string_view segment;
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!last.empty()) {
      segment = last;
      break;
    }
    rest = rest.substr(0, slash);
  }
  if (segment.empty()) return std::nullopt;

  const std::string decoded = percent_decode(segment);
  return sanitize_filename(is_valid_utf8(decoded) ? std::string_view(decoded) : segment);
}

std::string address_file_name(const Url& url) {
  return filename_from_url_path(url).value_or("download");
}

std::string unquote_disposition_filename(std::string_view value) {
  value = trim_white(value);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);

  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string unquoted;
  unquoted.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      if (++i == inner.size()) break;
    }
    unquoted += inner[i];
  }
  return unquoted;
}

std::optional<std::string> filename_from_content_disposition(std::string_view header_value) {
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  for (std::string_view part : split_header_parameters(header_value)) {
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = ascii_lower(trim_white(part.substr(0, equals)));
    const std::string_view value = trim_white(part.substr(equals + 1));
    if (key == "filename") {
      if (!plain) plain = unquote_disposition_filename(value);
    } else if (key == "filename*") {
      if (!extended) extended = decode_extended_value(value);
    }
  }
  if (extended) return extended;
  if (plain && !plain->empty()) return plain;
  return std::nullopt;
}

}  // namespace velmora
