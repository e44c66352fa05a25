/*
 * Collects the header lines of one answer into an ordered list of name and value pairs and reads
 * them back under stricter and stricter checks. A line passes through add_line, which cleans and
 * splits it, into add; raw then finds a field, text and utf8_text filter its bytes, and number
 * parses what text lets through. A value that fails its check reads the same as a missing field.
 * The views handed out point into the stored strings, so they hold only until the list is next
 * changed.
 */
#include "core/net/http_headers.hpp"

#include "types/ascii_text.hpp"
#include "types/utf8.hpp"

#include <limits>

#include <fmt/format.h>

namespace velmora {
namespace {

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's bytes and lives no longer than they do. The empty test
// guards front() and back(), and text made only of blanks ends up empty.
std::string_view trim_space_and_tab(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool is_visible_header_text(std::string_view value) {
  for (char c : value) {
    // Plain char may be signed; the cast makes a byte such as 0xC3 compare as 195, so both bounds
    // work on byte values.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_header_number(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is refused like an empty value.
  if (value.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since unsigned arithmetic would wrap silently. With number at
    // 1844674407370955161, digit 5 passes and gives exactly 2^64 - 1, while digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::string_view http_reason_phrase(unsigned status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // The empty view is the signal http_status_text tests for, so 299 becomes just "299".
      return {};
  }
}

std::string http_status_text(unsigned status) {
  const auto phrase = http_reason_phrase(status);
  if (phrase.empty()) return fmt::format("{}", status);
  return fmt::format("{} {}", status, phrase);
}

void HttpHeaders::add_line(std::string_view line) {
  // Done first, so that the blank line closing a header block becomes empty and is dropped below.
  line = strip_line_end(line);
  if (line.empty()) return;
  // Must come before the search for a colon: a continuation such as " a:b" would otherwise be
  // stored as a field of its own.
  if (is_space_or_tab(line.front())) {
    // A folded continuation of the previous field (obsolete, still seen).
    if (fields_.empty()) return;
    const auto more = trim_space_and_tab(line);
    if (more.empty()) return;
    auto& value = fields_.back().second;
    // Pieces are joined by one space whatever the indentation was: "a" followed by a line "\t b"
    // gives "a b". An empty value takes the continuation without a leading space.
    if (!value.empty()) value.push_back(' ');
    value.append(more);
    return;
  }
  // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value. A status line such
  // as "HTTP/1.1 200 OK" has no colon and is dropped here.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  add(std::string(trim_space_and_tab(line.substr(0, colon))),
      std::string(trim_space_and_tab(line.substr(colon + 1))));
}

void HttpHeaders::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> HttpHeaders::raw(std::string_view name) const {
  // Scans in the order received, so the first of several equal names wins; the later ones stay
  // reachable through fields().
  for (const auto& [field, value] : fields_) {
    if (equals_ignoring_ascii_case(field, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string_view> HttpHeaders::text(std::string_view name) const {
  auto value = raw(name);
  // Only the first match is judged: if its bytes fail, a later field of the same name is not
  // tried.
  if (!value || !is_visible_header_text(*value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> HttpHeaders::utf8_text(std::string_view name) const {
  auto value = raw(name);
  // Returns early both for an absent field and for plain ASCII, which needs no UTF-8 check.
  if (!value || is_visible_header_text(*value)) return value;
  // Control bytes are well-formed UTF-8, so the validity check below would let them through.
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\t') || byte == 127) return std::nullopt;
  }
  if (!is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> HttpHeaders::number(std::string_view name) const {
  auto value = text(name);
  if (!value) return std::nullopt;
  return parse_header_number(*value);
}

// The header split at every ";" outside a quoted string; inside one, "\"
// escapes the next character.
std::vector<std::string_view> split_header_parameters(std::string_view value) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not close the string. A backslash at
        // the very end simply ends the loop.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      // For a; b="x;y" this cuts once, giving a and then b="x;y" with its leading space.
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest is added even when empty, so an empty value gives one empty part and a trailing ";" a
  // last empty one. An unclosed quote leaves everything after it in this part.
  parts.push_back(value.substr(start));
  return parts;
}

}  // namespace velmora
