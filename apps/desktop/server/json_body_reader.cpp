/*
 * Parses a JSON request body in one forward pass, with the caller's read callbacks deciding which
 * type is expected next. The read methods share a byte position, a line and column, a nesting
 * depth and a path of keys and indexes, and the failure methods turn these into a thrown
 * JsonBodyError. read_record drives a typed read: it picks the object or array form, pushes the
 * member's path and runs that field's callback on the cursor. read_json_body catches the error
 * and, if it is a data fault, scans the body again with skip_value, so that a syntax fault further
 * on takes precedence.
 */
#include "apps/desktop/server/json_body_reader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "types/json_reader.hpp"
#include "types/utf8.hpp"

namespace velmora {

std::string JsonBodyError::text() const {
  std::string out = path.empty() ? std::string() : path + ": ";
  out += fmt::format("{} at line {} column {}", message, line, column);
  return out;
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Does not check for the end, so the caller must have done so. The column counts bytes, not
// characters: after a take it is the 1-based column of the byte just consumed, and 0 right after a
// line break. A two-byte UTF-8 character moves it by two.
char JsonCursor::take() {
  const char c = text_[pos_++];
  if (c == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  return c;
}

// Moves the cursor past white space, so it must not be used inside a string, where spaces count.
// The cast keeps bytes from 0x80 up positive, so none of them can be mistaken for the -1 that
// marks the end.
int JsonCursor::peek() {
  while (!at_end() && is_space(text_[pos_])) take();
  return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]);
}

// Joins the first `parts` entries of the path: keys are separated by dots and indexes are put in
// brackets without one. A caller passes fewer than the full size to name an enclosing record
// instead of the member being read.
std::string JsonCursor::path_text(std::size_t parts) const {
  std::string out;
  for (std::size_t i = 0; i < parts && i < path_.size(); ++i) {
    const auto& part = path_[i];
    if (part.index) {
      out += fmt::format("[{}]", *part.index);
    } else {
      if (!out.empty()) out += '.';
      out += part.key;
    }
  }
  return out;
}

void JsonCursor::fail(JsonFault fault, std::string message, std::size_t line, std::size_t column,
                      std::string path) {
  throw JsonBodyError{fault, std::move(path), std::move(message), line, column};
}

// Reports the last consumed byte, which suits faults found after a take and input that ends too
// early.
void JsonCursor::fail_syntax_here(std::string message) {
  fail(JsonFault::syntax, std::move(message), line_, column_, path_text(path_.size()));
}

// Reports the byte still waiting at the cursor, hence one column further than the last consumed
// one. Callers peek first, so white space is already behind the cursor.
void JsonCursor::fail_syntax_at_peek(std::string message) {
  // The offending character itself, as long as there is one.
  const std::size_t column = at_end() ? column_ : column_ + 1;
  fail(JsonFault::syntax, std::move(message), line_, column, path_text(path_.size()));
}

void JsonCursor::fail_data(std::string message) {
  fail(JsonFault::data, std::move(message), line_, column_, path_text(path_.size()));
}

// Describing the value consumes a scalar, so the reported column is the scalar's last byte; for an
// array or object the cursor stays before the bracket. A malformed scalar raises its own syntax
// fault here and the type message is never built.
void JsonCursor::fail_invalid_type(std::string_view expected) {
  const std::string what = describe_next_value();
  fail_data(fmt::format("invalid type: {}, expected {}", what, expected));
}

// Called before the opening bracket is taken, so the fault points at the bracket that goes too
// deep: 128 open levels pass, the 129th fails. This also bounds the recursion of skip_value.
void JsonCursor::enter() {
  if (++depth_ > browser_json_max_depth) fail_syntax_at_peek("recursion limit exceeded");
}

// Checks just the letters of the word. In "nullx" the x is left for whoever peeks next to refuse.
void JsonCursor::expect_literal(std::string_view word) {
  for (char expected : word) {
    if (at_end()) fail_syntax_here("EOF while parsing a value");
    if (text_[pos_] != expected) fail_syntax_at_peek("expected ident");
    take();
  }
}

// Four digits give at most 0xFFFF, so the value cannot overflow. "00e9" builds up 0, 0, 14, 233.
unsigned JsonCursor::read_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) fail_syntax_here("EOF while parsing a string");
    const char c = take();
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) fail_syntax_here("invalid escape");
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Only the opening quote is looked for with peek(); the loop reads text_ directly so that white
// space inside the string is kept.
std::string JsonCursor::read_string() {
  if (peek() != '"') fail_syntax_at_peek("expected value");
  take();
  std::string out;
  for (;;) {
    if (at_end()) fail_syntax_here("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      take();
      return out;
    }
    // Consumed before failing so that the position moves past it. A raw line break is therefore
    // reported as column 0 of the following line.
    if (c < 0x20) {
      take();
      fail_syntax_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c == '\\') {
      take();
      if (at_end()) fail_syntax_here("EOF while parsing a string");
      const char escape = take();
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t code = read_hex4();
          if (code >= 0xDC00 && code <= 0xDFFF)
            fail_syntax_here("lone leading surrogate in hex escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              fail_syntax_here("unexpected end of hex escape");
            }
            take();
            take();
            const char32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_syntax_here("invalid unicode code point");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          fail_syntax_here("invalid escape");
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(take());
      continue;
    }
    // The whole sequence is checked before its bytes are copied, so the result does not pick up
    // half a character.
    const Utf8Char ch = utf8_char_at(text_, pos_);
    if (!ch.valid) {
      take();
      fail_syntax_here("invalid unicode code point");
    }
    for (std::size_t i = 0; i < ch.length; ++i) out += take();
  }
}

// The caller must have peeked a minus sign or a digit, since the first byte is read without an end
// check. Integers are gathered exactly in `magnitude`, while `value` holds the floating-point
// reading of the same literal.
JsonCursor::Number JsonCursor::read_number() {
  Number number;
  const std::size_t start = pos_;
  if (text_[pos_] == '-') {
    number.negative = true;
    take();
  }
  auto digit_next = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit_next()) {
    if (at_end()) fail_syntax_here("EOF while parsing a value");
    fail_syntax_at_peek("invalid number");
  }
  if (text_[pos_] == '0') {
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at the 1.
    take();
    if (digit_next()) fail_syntax_at_peek("invalid number");
  } else {
    while (digit_next()) {
      const unsigned digit = static_cast<unsigned>(take() - '0');
      // Tests before multiplying, as unsigned overflow would wrap silently. With
      // 1844674407370955161 so far, a next digit 5 just fits and a 6 does not. The wrapped
      // magnitude is not used later, because the number stops counting as an integer below.
      if (number.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        number.fits_u64 = false;
      }
      number.magnitude = number.magnitude * 10 + digit;
    }
  }
  if (!at_end() && text_[pos_] == '.') {
    number.integer = false;
    take();
    if (!digit_next()) {
      if (at_end()) fail_syntax_here("EOF while parsing a value");
      fail_syntax_at_peek("invalid number");
    }
    while (digit_next()) take();
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    number.integer = false;
    take();
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) take();
    if (!digit_next()) {
      if (at_end()) fail_syntax_here("EOF while parsing a value");
      fail_syntax_at_peek("invalid number");
    }
    while (digit_next()) take();
  }
  // strtod needs a terminating zero, which a string_view does not promise, so the literal is
  // copied.
  const std::string literal(text_.substr(start, pos_ - start));
  number.value = std::strtod(literal.c_str(), nullptr);
  // A literal such as 1e400 is refused as a syntax fault, even where the number would only be
  // skipped.
  if (std::isinf(number.value)) fail_syntax_here("number out of range");
  // The extra one admits 2^63, the magnitude of the lowest signed value: -9223372036854775808
  // stays an integer, while -9223372036854775809 becomes floating point.
  const bool fits_i64 =
      number.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // Integers that no 64-bit type holds are read as floating point.
  if (number.integer && (!number.fits_u64 || (number.negative && !fits_i64))) {
    number.integer = false;
  }
  return number;
}

std::string JsonCursor::describe_number(const Number& number) const {
  if (!number.integer) return describe_json_value(nlohmann::json(number.value));
  if (number.negative) {
    // The subtraction is done unsigned and then converted, because 2^63 has no positive signed
    // counterpart to negate.
    const auto value = static_cast<std::int64_t>(0 - number.magnitude);
    return describe_json_value(nlohmann::json(value));
  }
  return describe_json_value(nlohmann::json(number.magnitude));
}

// The failing branches need no break, as the failure methods do not return. Brackets are described
// without being consumed.
std::string JsonCursor::describe_next_value() {
  const int c = peek();
  switch (c) {
    case -1:
      fail_syntax_here("EOF while parsing a value");
    case 'n':
      expect_literal("null");
      return "null";
    case 't':
      expect_literal("true");
      return "boolean `true`";
    case 'f':
      expect_literal("false");
      return "boolean `false`";
    case '"':
      return describe_json_value(nlohmann::json(read_string()));
    case '[':
      return "sequence";
    case '{':
      return "map";
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return describe_number(read_number());
      fail_syntax_at_peek("expected value");
  }
}

// Another type is a data fault here, whereas read_string() alone would call it a syntax fault, as
// it must for object keys.
std::string JsonCursor::read_text() {
  if (peek() != '"') fail_invalid_type("a string");
  return read_string();
}

// An n commits to the literal: "nope" is a syntax fault, not a false result.
bool JsonCursor::take_null() {
  if (peek() != 'n') return false;
  expect_literal("null");
  return true;
}

std::optional<std::string> JsonCursor::read_optional_text() {
  if (take_null()) return std::nullopt;
  return read_text();
}

// `max` sets the width of the target. With 65535, 70000 is an invalid value, while 1.0 is an
// invalid type because a fraction or exponent makes the number floating point. An integer beyond
// 64 bits also counts as an invalid type. "-0" is accepted as 0.
std::uint64_t JsonCursor::read_unsigned(std::uint64_t max, std::string_view type_name) {
  const int c = peek();
  if (c != '-' && (c < '0' || c > '9')) fail_invalid_type(type_name);
  const Number number = read_number();
  if (!number.integer) {
    fail_data(fmt::format("invalid type: {}, expected {}", describe_number(number), type_name));
  }
  if (number.negative && number.magnitude != 0) {
    fail_data(fmt::format("invalid value: {}, expected {}", describe_number(number), type_name));
  }
  if (number.magnitude > max) {
    fail_data(fmt::format("invalid value: {}, expected {}", describe_number(number), type_name));
  }
  return number.magnitude;
}

double JsonCursor::read_double() {
  const int c = peek();
  if (c != '-' && (c < '0' || c > '9')) fail_invalid_type("f64");
  const Number number = read_number();
  return number.negative && number.integer && number.magnitude == 0 ? -0.0 : number.value;
}

bool JsonCursor::read_bool() {
  const int c = peek();
  if (c == 't') {
    expect_literal("true");
    return true;
  }
  if (c == 'f') {
    expect_literal("false");
    return false;
  }
  fail_invalid_type("a boolean");
}

// Discards the value but still checks it fully: escapes, UTF-8, number range and depth. Repeated
// keys inside a skipped object are not refused.
void JsonCursor::skip_value() {
  const int c = peek();
  switch (c) {
    case -1:
      fail_syntax_here("EOF while parsing a value");
    case 'n':
      expect_literal("null");
      return;
    case 't':
      expect_literal("true");
      return;
    case 'f':
      expect_literal("false");
      return;
    case '"':
      read_string();
      return;
    case '[':
      read_array([this](std::size_t) { skip_value(); });
      return;
    case '{':
      read_object([this](const std::string&) { skip_value(); });
      return;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        read_number();
        return;
      }
      fail_syntax_at_peek("expected value");
  }
}

// Leaves the closing bracket for the caller to take. The look past the comma makes the trailing
// comma fault point at the bracket behind it.
bool JsonCursor::another_follows(char close) {
  const int next = peek();
  if (next == ',') {
    take();
    if (peek() == close) fail_syntax_at_peek("trailing comma");
    return true;
  }
  if (next == close) return false;
  if (next == -1) {
    fail_syntax_here(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
  }
  fail_syntax_at_peek(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
}

// The cursor must already stand on the opening brace, which is taken unchecked. The callback has
// to consume exactly one value, since a comma or the closing brace is expected next.
void JsonCursor::read_object(const std::function<void(const std::string&)>& member) {
  enter();
  take();
  bool first = true;
  for (;;) {
    int next = peek();
    if (next == '}' && first) break;
    if (next == -1) fail_syntax_here("EOF while parsing an object");
    if (next != '"') fail_syntax_at_peek(first ? "key must be a string" : "trailing comma");
    const std::string key = read_string();
    if (peek() != ':') {
      if (at_end()) fail_syntax_here("EOF while parsing an object");
      fail_syntax_at_peek("expected `:`");
    }
    take();
    // Pushed before the callback so that faults inside it name this member. A throw skips the pop,
    // but the path text is already built by then.
    path_.push_back({key, std::nullopt});
    member(key);
    path_.pop_back();
    if (!another_follows('}')) break;
    first = false;
  }
  take();
  leave();
}

void JsonCursor::read_array(const std::function<void(std::size_t)>& element) {
  if (peek() != '[') fail_invalid_type("a sequence");
  enter();
  take();
  std::size_t index = 0;
  for (;;) {
    int next = peek();
    // A closing bracket is accepted here only for an empty array; after an element
    // another_follows() deals with it.
    if (next == ']' && index == 0) break;
    if (next == -1) fail_syntax_here("EOF while parsing a list");
    path_.push_back({{}, index});
    element(index);
    path_.pop_back();
    ++index;
    if (!another_follows(']')) break;
  }
  take();
  leave();
}

// The length of the path on entry is kept so that faults of the record as a whole, such as a
// missing field, name the record and not the member in progress.
void JsonCursor::read_record(std::string_view struct_name, const std::vector<Field>& fields) {
  const std::size_t record_path = path_.size();
  const int c = peek();
  if (c == '[') {
    // The array form: exactly one value per member, in declaration order.
    std::vector<const Field*> members;
    for (const Field& field : fields) {
      if (!field.object_only) members.push_back(&field);
    }
    enter();
    take();
    // `required` plays no part in the array form. With three members, "[1,2]" reaches the closing
    // bracket at i = 2 and is refused as length 2.
    for (std::size_t i = 0; i < members.size(); ++i) {
      int next = peek();
      if (i > 0) {
        if (next == ',') {
          take();
          if (peek() == ']') fail_syntax_at_peek("trailing comma");
          next = peek();
        } else if (next != ']') {
          if (next == -1) fail_syntax_here("EOF while parsing a list");
          fail_syntax_at_peek("expected `,` or `]`");
        }
      }
      if (next == ']') {
        take();
        fail(JsonFault::data,
             fmt::format("invalid length {}, expected struct {} with {} elements", i, struct_name,
                         members.size()),
             line_, column_, path_text(record_path));
      }
      if (next == -1) fail_syntax_here("EOF while parsing a list");
      path_.push_back({{}, i});
      members[i]->read(*this);
      path_.pop_back();
    }
    // Too many elements is a syntax fault, unlike too few: for two members, "[1,2,3]" fails at the
    // 3.
    const int next = peek();
    if (next == ',') {
      take();
      if (peek() == ']') fail_syntax_at_peek("trailing comma");
      fail_syntax_at_peek("trailing characters");
    }
    if (next == -1) fail_syntax_here("EOF while parsing a list");
    if (next != ']') fail_syntax_at_peek("expected `,` or `]`");
    take();
    leave();
    return;
  }
  // An empty body also comes this way, but ends as a syntax fault, because describing the next
  // value meets the end of the text.
  if (c != '{') fail_invalid_type(fmt::format("struct {}", struct_name));

  std::vector<bool> seen(fields.size(), false);
  read_object([&](const std::string& key) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) index = i;
    }
    // Unknown keys are skipped and may repeat; only known fields are tracked in `seen`.
    if (index == fields.size()) return skip_value();
    // Checked before the second value is read, so the position is that of the colon after the
    // repeated key.
    if (seen[index]) {
      fail(JsonFault::data, fmt::format("duplicate field `{}`", key), line_, column_,
           path_text(record_path));
    }
    seen[index] = true;
    fields[index].read(*this);
  });
  // Runs once the closing brace is consumed, so a missing field is reported there. Fields are
  // visited in declaration order, so `absent` callbacks of earlier fields may have run before a
  // later required one fails.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].required) {
      fail(JsonFault::data, fmt::format("missing field `{}`", fields[i].key), line_, column_,
           path_text(record_path));
    }
    if (fields[i].absent) fields[i].absent();
  }
}

namespace {

// Starts over with a fresh cursor, so the scan does not depend on where the typed read stopped. It
// ends with the top-level value and ignores what follows.
std::optional<JsonBodyError> syntax_fault(std::string_view body) {
  try {
    JsonCursor cursor(body);
    cursor.skip_value();
    return std::nullopt;
  } catch (JsonBodyError& error) {
    return std::move(error);
  }
}

}  // namespace

// When an error comes back, `read` may already have filled part of its targets. Exceptions of
// other types pass through.
std::optional<JsonBodyError> read_json_body(std::string_view body,
                                            const std::function<void(JsonCursor&)>& read) {
  try {
    JsonCursor cursor(body);
    read(cursor);
    return std::nullopt;
  } catch (JsonBodyError& error) {
    if (error.fault == JsonFault::data) {
      // A value that does not fit may come before a fault of syntax
      // further on: JSON that is not well-formed is a 400 wherever its
      // fault lies.
      if (auto syntax = syntax_fault(body)) return syntax;
    }
    return std::move(error);
  }
}

}  // namespace velmora
