/*
 * Parses, resolves and rewrites URLs in the way browsers do. Parsing and joining check the length,
 * then run a state machine that takes the input byte by byte, gathers pieces in a buffer and fills
 * in the parts of a Url; a join also hands it the base whose parts it borrows. Host text goes
 * through its own group of functions, which tell IPv6, IPv4, domain names and opaque hosts apart.
 * When the input ends, the parts are put together into the normalised address. The first error
 * ends the run.
 */
#include "types/url.hpp"

#include "types/ascii_text.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

// The parser walks bytes rather than code points. Every character the
// algorithm branches on is ASCII and every byte of a multi-byte UTF-8
// sequence is percent-encoded by all the encode sets, so the result is the
// same; a byte that is not valid UTF-8 is percent-encoded on its own instead
// of becoming U+FFFD, which keeps what the server sent us.

namespace velmora {

namespace {

// Lies outside 0..255, so it cannot be taken for a byte. Bytes must be widened through unsigned
// char, since a signed 0xFF would also become -1.
constexpr int kEof = -1;

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The percent sign is in none of the sets, so text that is already encoded is not encoded twice.
// The sets build on each other: SpecialQuery and Path extend Query, and Userinfo extends Path.
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return needs_encoding(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return needs_encoding(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      return needs_encoding(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (needs_encoding(c, set)) {
    out += '%';
    // The high four bits come first: a space, 0x20, becomes "%20".
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  } else {
    out += static_cast<char>(c);
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Expects a character that is_hex accepts. "C" gives 'c' - 'a' + 10 = 12.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return to_lower(static_cast<char>(c)) - 'a' + 10;
}

// "file" is special too but has no default port, so it is missing here and present in the list
// below.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The set for opaque hosts, which are never percent-decoded and may therefore contain a percent
// sign. Domain names refuse that as well, along with the remaining control characters and DEL.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Takes "C|" as well as "C:"; the path state later turns the bar into a colon.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter and its sign must fill the whole segment: "C:" and "C:/x" count, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The path state does not decode its segments, so the encoded spellings have to be recognised
// here; otherwise "%2e%2e" would stay in the path as an ordinary segment.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by the length of the sequence: the smallest code point that needs that many bytes. A
    // lower value is an overlong form, such as C0 80 for zero.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// ---- hosts ----

// Numbers past 2^32 only matter as "too big", so they saturate.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 40;

// A leading "0x" means hexadecimal and a leading zero octal: "0x10" is 16, "010" is 8 and "08" is
// refused. A bare "0x" counts as 0, because no digits are left to read.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Clamping after each digit keeps the next product at no more than 2^40 * 16 + 15, far inside
    // 64 bits.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kIpv4Overflow);
  }
  return value;
}

// Gives at least one part, even for empty text, so callers may use back() on the result. The parts
// are views into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// Takes the text between the brackets and returns the shortened form with brackets. `piece` is the
// index of the next 16-bit group to fill; `compress` is the index of the first group after the
// "::" and stays unset until one is seen.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" stands for at least one group, so one index is skipped and its group stays zero.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were the start of a dotted IPv4 tail, so go back and
      // read them as decimal. The tail fills two groups and can start at index 6 at the latest.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // Another digit after a leading zero: "01" is refused, "0" alone is fine.
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one group: 1 and 2 give 1 * 0x100 + 2 = 0x0102. The group is
        // complete after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon promises another group, so text ending in one fails.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the groups read after the "::" to the end. "1::2" has filled indexes 0 and 2, with
    // `compress` at 2 and `piece` at 3, so one swap takes index 2 to index 7 and leaves zeros
    // between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> zeros_at;
  // Starting at 1 makes a lone zero group too short to win, and the strict comparison below keeps
  // the first of two equal runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > longest) {
      longest = j - i;
      zeros_at = i;
    }
    i = (j == i) ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (zeros_at && i == *zeros_at) {
      // The group before has already written one colon, so only a run at the very start needs
      // both.
      out += (i == 0) ? "::" : ":";
      i += longest - 1;
      continue;
    }
    std::string hex;
    // Runs at least once, so a zero group is written as "0"; leading zeros are left out.
    for (unsigned v = address[i]; v || hex.empty(); v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Takes a C string, so `domain` must not contain NUL. The library allocates `out`, which has to go
// back through idn2_free after either attempt.
std::optional<std::string> idna_to_ascii(const std::string& domain) {
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) {
    // Symbols such as emoji are refused by IDNA2008 but resolve in browsers.
    idn2_free(out);
    out = nullptr;
    rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
  }
  std::optional<std::string> result;
  if (rc == IDN2_OK && out != nullptr) result = ascii_lower(out);
  idn2_free(out);
  return result;
}

// Returns a lower-case ASCII name. An ASCII name skips the IDNA library unless one of its labels
// starts with "xn--", which claims to be an encoded name and has to be checked. Lower-casing comes
// first so that "XN--" is found too.
Result<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  // Forbidden ASCII survives the IDNA mapping unchanged, so refusing it first
  // is equivalent and keeps NUL away from the C string interface.
  if (std::any_of(domain.begin(), domain.end(),
                  [](char c) { return is_forbidden_domain_char(static_cast<unsigned char>(c)); })) {
    return fail(UrlError::InvalidDomainCharacter);
  }
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string result;
  if (ascii) {
    result = ascii_lower(domain);
    // These are views into `result` and go stale once it is assigned again below.
    auto labels = split_dots(result);
    bool has_alabel = std::any_of(labels.begin(), labels.end(), [](std::string_view label) {
      return label.substr(0, 4) == "xn--";
    });
    if (has_alabel) {
      auto checked = idna_to_ascii(result);
      if (!checked) return fail(UrlError::InvalidInternationalDomainName);
      result = *checked;
    }
  } else {
    if (!is_valid_utf8(domain)) return fail(UrlError::InvalidInternationalDomainName);
    auto converted = idna_to_ascii(domain);
    if (!converted) return fail(UrlError::InvalidInternationalDomainName);
    result = *converted;
  }
  // Empty text passes through the ASCII branch and is caught here.
  if (result.empty()) return fail(UrlError::EmptyHost);
  // Checked a second time because the mapping can turn non-ASCII characters, such as full-width
  // signs, into forbidden ASCII ones.
  if (std::any_of(result.begin(), result.end(),
                  [](char c) { return is_forbidden_domain_char(static_cast<unsigned char>(c)); })) {
    return fail(UrlError::InvalidDomainCharacter);
  }
  return result;
}

// `is_opaque` is meant for schemes that are not special; their hosts are only encoded, never
// looked up as domains. For the others the order matters: decoding comes before the domain check,
// so "%2F" is refused as a slash, and the IPv4 test comes after the mapping, so it sees the final
// digits.
Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(UrlError::InvalidIpv6Address);
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return fail(UrlError::InvalidIpv6Address);
    return *v6;
  }
  if (is_opaque) {
    if (std::any_of(input.begin(), input.end(),
                    [](char c) { return is_forbidden_host_char(static_cast<unsigned char>(c)); })) {
      return fail(UrlError::InvalidDomainCharacter);
    }
    std::string out;
    append_encoded(out, input, EncodeSet::C0Control);
    return out;
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return fail(UrlError::InvalidIpv4Address);
    return *v4;
  }
  return ascii;
}

}  // namespace

// ---- the state machine ----

class UrlParser {
 public:
  // Spaces and control characters are trimmed at both ends, and tabs and line breaks dropped
  // everywhere, before the states see the text. `base` is only pointed to and must outlive the
  // run.
  UrlParser(std::string_view input, const Url* base) : base_(base) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
    input_.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') input_ += c;
    }
  }

  // Good for one call: the result is moved out, and the position and flags it leaves behind are
  // not reset.
  Result<Url, UrlError> run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    // A state that wants the next state to see the same character lowers p_ by one, and the ++p_
    // here brings it back. The end of input is passed as kEof; lowering p_ there keeps the loop
    // going until a state accepts the end.
    for (p_ = 0;; ++p_) {
      const int c = (p_ >= 0 && p_ < n) ? static_cast<unsigned char>(input_[p_]) : kEof;
      if (auto error = step(c)) return fail(*error);
      if (p_ >= n) break;
    }
    url_.serialise();
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()))
               ? static_cast<unsigned char>(input_[i])
               : kEof;
  }
  std::string_view from(std::ptrdiff_t i) const {
    return i < static_cast<std::ptrdiff_t>(input_.size()) ? std::string_view(input_).substr(i)
                                                          : std::string_view();
  }
  // Reads the scheme of the URL being built, so it and is_slash() give the right answer only once
  // that scheme is set.
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_component(int c) const { return c == kEof || c == '/' || c == '?' || c == '#'; }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // A drive letter that is the only segment stays, so ".." cannot climb above "C:" in a file URL.
  // An empty path is left alone.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  void start_query() {
    // An empty string rather than an unset optional, so that a bare "?" survives into the output.
    // The fragment below works the same way.
    url_.query_ = std::string();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
  }

  std::optional<UrlError> step(int c);

  std::string input_;
  // Null without a base. The NoScheme state refuses that case before the relative states can use
  // the pointer.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Text collected for the part being read. States empty it once the part is complete, except that
  // FileHost leaves a drive letter in it for Path.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // Between brackets a colon belongs to the IPv6 address and does not start the port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t p_ = 0;
};

std::optional<UrlError> UrlParser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_alpha(c)) {
        buffer_ += to_lower(static_cast<char>(c));
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --p_;
      }
      return std::nullopt;

    case State::Scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += to_lower(static_cast<char>(c));
      } else if (c == ':') {
        url_.scheme_ = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme_ == "file") {
          state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
          // Same special scheme as the base, so "http:page" may be a relative reference.
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (at(p_ + 1) == '/') {
          state_ = State::PathOrAuthority;
          // Steps over the slash. It decides the kind of path: "foo:/a" gets segments or an
          // authority, "foo:a" an opaque path.
          ++p_;
        } else {
          url_.opaque_path_ = true;
          state_ = State::OpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::NoScheme;
        // What was read is not a scheme after all. Start again with the first character; the ++p_
        // in run() turns -1 into 0.
        p_ = -1;
      }
      return std::nullopt;

    case State::NoScheme:
      if (base_ == nullptr) return UrlError::RelativeWithoutBase;
      if (base_->opaque_path_) {
        // An opaque path has no segments to resolve against, so the only thing a reference can
        // change is the fragment.
        if (c != '#') return UrlError::RelativeWithOpaqueBase;
        url_.scheme_ = base_->scheme_;
        url_.opaque_path_ = true;
        url_.path_text_ = base_->path_text_;
        url_.query_ = base_->query_;
        start_fragment();
      } else {
        state_ = base_->scheme_ == "file" ? State::File : State::Relative;
        --p_;
      }
      return std::nullopt;

    case State::SpecialRelativeOrAuthority:
      if (c == '/' && at(p_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::Relative;
        --p_;
      }
      return std::nullopt;

    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p_;
      }
      return std::nullopt;

    case State::Relative:
      url_.scheme_ = base_->scheme_;
      if (is_slash(c)) {
        state_ = State::RelativeSlash;
      } else {
        // Begins with the base, leaving out its fragment. An empty reference keeps path and query,
        // "?" replaces the query, and other text also drops the last segment: "d" against "/a/b?q"
        // gives "/a/d".
        copy_authority_from_base();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_.query_.reset();
          shorten_path();
          state_ = State::Path;
          --p_;
        }
      }
      return std::nullopt;

    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        // A single slash keeps the authority of the base but nothing of its path or query.
        copy_authority_from_base();
        state_ = State::Path;
        --p_;
      }
      return std::nullopt;

    case State::SpecialAuthoritySlashes:
      // Special schemes do not insist on two slashes: this state and the next skip however many
      // there are, even none.
      if (c == '/' && at(p_ + 1) == '/') {
        ++p_;
      } else {
        --p_;
      }
      state_ = State::SpecialAuthorityIgnoreSlashes;
      return std::nullopt;

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
      }
      return std::nullopt;

    case State::Authority:
      if (c == '@') {
        // The earlier "@" turns out to belong to the user info, so it is put back in encoded form:
        // "a@b@host" gives the user name "a%40b".
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          // Only the first colon separates name and password; later ones are encoded, so "u:p:q@"
          // gives the password "p%3Aq".
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                         static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (ends_component(c) || (special() && c == '\\')) {
        // User info without a host after it is refused for every scheme.
        if (at_sign_seen_ && buffer_.empty()) return UrlError::EmptyHost;
        // The buffer holds what follows the last "@", which is host and port. Go back to its first
        // character and let the Host state read it; the extra 1 makes up for the ++p_ in run().
        p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::Host:
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return UrlError::EmptyHost;
        auto host = parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host_ = std::move(host.value());
        buffer_.clear();
        state_ = State::Port;
      } else if (ends_component(c) || (special() && c == '\\')) {
        --p_;
        if (special() && buffer_.empty()) return UrlError::EmptyHost;
        auto host = parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host_ = std::move(host.value());
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::Port:
      if (is_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (ends_component(c) || (special() && c == '\\')) {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Tested after each digit, so `port` never exceeds 655'359 and a long run of digits
            // cannot overflow it.
            if (port > 65535) return UrlError::InvalidPort;
          }
          // A default port is not stored, so an https address comes out the same with ":443" and
          // without it. port_or_default() supplies the number again.
          if (default_port(url_.scheme_) == port) {
            url_.port_.reset();
          } else {
            url_.port_ = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::PathStart;
        --p_;
      } else {
        return UrlError::InvalidPort;
      }
      return std::nullopt;

    case State::File:
      url_.scheme_ = "file";
      url_.host_ = std::string();
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_.query_.reset();
          // A drive letter in the reference replaces the whole path of the base; otherwise only
          // its last segment goes.
          if (!starts_with_windows_drive_letter(from(p_))) {
            shorten_path();
          } else {
            url_.path_.clear();
          }
          state_ = State::Path;
          --p_;
        }
      } else {
        state_ = State::Path;
        --p_;
      }
      return std::nullopt;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          if (!starts_with_windows_drive_letter(from(p_)) && !base_->path_.empty() &&
              is_normalized_windows_drive_letter(base_->path_[0])) {
            url_.path_.push_back(base_->path_[0]);
          }
        }
        state_ = State::Path;
        --p_;
      }
      return std::nullopt;

    case State::FileHost:
      if (ends_component(c) || c == '\\') {
        --p_;
        if (is_windows_drive_letter(buffer_)) {
          // The drive letter stays in the buffer and becomes the first segment.
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host_ = std::string();
          state_ = State::PathStart;
        } else {
          auto host = parse_host(buffer_, false);
          if (!host) return host.error();
          // In a file URL "localhost" means the same as no host, so both spellings end up in one
          // form.
          if (host.value() == "localhost") host.value().clear();
          url_.host_ = std::move(host.value());
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --p_;
      } else if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --p_;
      }
      return std::nullopt;

    case State::Path:
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        const bool slash = is_slash(c);
        if (is_double_dot(buffer_)) {
          shorten_path();
          // A dot segment at the end names a directory, so the path has to end in a slash:
          // "/a/b/.." leaves "a" plus an empty segment, written "/a/".
          if (!slash) url_.path_.emplace_back();
        } else if (is_single_dot(buffer_)) {
          if (!slash) url_.path_.emplace_back();
        } else {
          if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
            // Turns "C|" into "C:", because shorten_path() and the FileSlash state recognise only
            // the form with a colon.
            buffer_[1] = ':';
          }
          url_.path_.push_back(std::move(buffer_));
        }
        buffer_.clear();
        if (c == '?') start_query();
        if (c == '#') start_fragment();
      } else {
        append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
      }
      return std::nullopt;

    case State::OpaquePath:
      if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c == ' ') {
        // A space just before "?" or "#" would be lost as trailing space.
        const int next = at(p_ + 1);
        url_.path_text_ += (next == '?' || next == '#') ? "%20" : " ";
      } else if (c != kEof) {
        append_encoded(url_.path_text_, static_cast<unsigned char>(c), EncodeSet::C0Control);
      }
      return std::nullopt;

    case State::Query:
      if (c == '#' || c == kEof) {
        // The raw query is encoded once it is complete. An apostrophe is encoded only under a
        // special scheme.
        append_encoded(*url_.query_, buffer_,
                       special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (c == '#') start_fragment();
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::Fragment:
      if (c != kEof)
        append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
      return std::nullopt;
  }
  return std::nullopt;
}

// ---- Url ----

std::string_view url_error_message(UrlError error) {
  // Without a default label compilers can warn about an enumerator that is not listed; the return
  // at the end covers values outside the enum. The views point to literals and stay valid.
  switch (error) {
    case UrlError::TooLong:
      return "URL too long";
    case UrlError::RelativeWithoutBase:
      return "relative URL without a base";
    case UrlError::RelativeWithOpaqueBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlError::EmptyHost:
      return "empty host";
    case UrlError::InvalidDomainCharacter:
      return "invalid domain character";
    case UrlError::InvalidInternationalDomainName:
      return "invalid international domain name";
    case UrlError::InvalidIpv4Address:
      return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address:
      return "invalid IPv6 address";
    case UrlError::InvalidPort:
      return "invalid port number";
  }
  return "invalid URL";
}

Result<Url, UrlError> Url::parse_or_error(std::string_view input) {
  // Tested before the parser makes its own copy of the input.
  if (input.size() > kMaxInputLength) return fail(UrlError::TooLong);
  return UrlParser(input, nullptr).run();
}

std::optional<Url> Url::parse(std::string_view input) {
  auto parsed = parse_or_error(input);
  if (!parsed) return std::nullopt;
  return std::move(parsed.value());
}

Result<Url, UrlError> Url::join_or_error(std::string_view reference) const {
  if (reference.size() > kMaxInputLength) return fail(UrlError::TooLong);
  // What the result takes from this URL is copied, so it does not depend on this object
  // afterwards.
  return UrlParser(reference, this).run();
}

std::optional<Url> Url::join(std::string_view reference) const {
  auto joined = join_or_error(reference);
  if (!joined) return std::nullopt;
  return std::move(joined.value());
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

// A missing host and an empty one look the same to the caller. The static string allows a
// reference to be returned in both cases.
const std::string& Url::host() const {
  static const std::string kNone;
  return host_ ? *host_ : kNone;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  // Empty when no port was given and the scheme has no default, as with "file".
  return port_ ? port_ : default_port(scheme_);
}

// Unset when there was no "?", empty after a bare one. The view points into this object and must
// not outlive it.
std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

void Url::serialise() {
  // An opaque path exists only as text, without segments, so rebuilding it here would wipe it.
  if (!opaque_path_) {
    path_text_.clear();
    for (const auto& segment : path_) {
      path_text_ += '/';
      path_text_ += segment;
    }
  }
  href_ = serialise_with_password(password_);
}

// `password` is written as given and has to be encoded already. Taking it as an argument lets a
// mask be written without changing the URL.
std::string Url::serialise_with_password(std::string_view password) const {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password.empty()) {
      out += username_;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without it, "//" at the start of the path would read back as a host.
    out += "/.";
  }
  out += path_text_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands, so "100%" and "%zz"
    // do not change.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string redact_url_password(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || url->password_.empty()) return std::string(address);
  return url->serialise_with_password("***");
}

}  // namespace velmora
