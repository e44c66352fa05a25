#pragma once

// Response headers as the engine reads them. Servers send anything; a value
// is only trusted as text when every byte is visible ASCII or a tab (or, for
// a name, well-formed UTF-8 without control bytes), and a number only when
// it is a plain unsigned decimal, so that a hostile or broken header never
// turns into a file name, a size or a range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Every byte is 32..126 or a horizontal tab (an empty text qualifies).
bool is_visible_header_text(std::string_view value);

// An optional leading "+", then one or more decimal digits and nothing else,
// not above 2^64 - 1.
std::optional<std::uint64_t> parse_header_number(std::string_view value);

// The standard reason phrase of a status code ("Partial Content" for 206);
// empty for a code without one.
std::string_view http_reason_phrase(unsigned status);

// "206 Partial Content"; the number alone when the code has no phrase.
std::string http_status_text(unsigned status);

// The header fields of one response, in the order received, raw bytes kept.
class HttpHeaders {
 public:
  // One line as the server sent it (with or without its CR LF). Lines that
  // start with white space continue the previous field; lines without ":"
  // are ignored. White space around the value is dropped.
  void add_line(std::string_view line);
  void add(std::string name, std::string value);
  void clear() { fields_.clear(); }

  // The first field of that name (compared without regard to ASCII case),
  // whatever its bytes.
  std::optional<std::string_view> raw(std::string_view name) const;
  // The first field of that name when its value is visible ASCII text.
  std::optional<std::string_view> text(std::string_view name) const;
  // The same, also taking well-formed UTF-8 beyond ASCII: servers send
  // names in other scripts as raw UTF-8 in Content-Disposition, and browsers
  // read them so. Control bytes (a tab aside) and malformed UTF-8 still make
  // the field absent.
  std::optional<std::string_view> utf8_text(std::string_view name) const;
  // text() read with parse_header_number().
  std::optional<std::uint64_t> number(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A header value split at every ";" outside a quoted string (inside one,
// "\" escapes the next character). Parts are not trimmed.
std::vector<std::string_view> split_header_parameters(std::string_view value);

}  // namespace velmora
