#pragma once

// A streaming reader for the browser API's request bodies. It differs from
// the engine's strict reader on purpose, because extensions already speak
// this dialect: a record may come as an object or as an array of its
// members in declaration order, nesting stops at 128 levels, whatever
// follows the top-level value is never looked at, and every message names
// the member path ("media.variants[0].width: ...") and ends with
// " at line L column C".
//
// Reading is driven by the record being read, in document order, so the
// first problem met decides the answer: a syntax problem (400) or a value
// that does not fit the record (422).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::size_t browser_json_max_depth = 128;

enum class JsonFault {
  syntax,  // not well-formed JSON, too deep, or an array form that is too long
  data,    // well-formed, but not the record
};

struct JsonBodyError {
  JsonFault fault = JsonFault::syntax;
  std::string path;  // "" for the body's own record
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  // "<path>: <message> at line L column C" (no path prefix at the top).
  std::string text() const;
};

// Reads one JSON text member by member. Every failure throws
// JsonBodyError; read_json_body() turns that into a value again, so no
// exception leaves this file's callers.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The next character that is not white space, or -1 at the end.
  int peek();

  // ---- values ----
  std::string read_string();  // a JSON string, at the cursor
  std::string read_text();    // a text member: refuses other types
  std::optional<std::string> read_optional_text();
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view type_name);
  double read_double();
  bool read_bool();
  bool take_null();  // consumes a null if one is next
  void skip_value();

  // Calls `element(index)` for each element of an array at the cursor.
  void read_array(const std::function<void(std::size_t)>& element);

  // ---- records ----
  struct Field {
    std::string_view key;
    bool required;
    std::function<void(JsonCursor&)> read;  // reads the member's value
    // An absent member that is not required calls this, when set.
    std::function<void()> absent = {};
    // Added after the array form was fixed: read from the object form only,
    // so arrays that list every older member stay whole.
    bool object_only = false;
  };
  void read_record(std::string_view struct_name, const std::vector<Field>& fields);

  // ---- failures ----
  [[noreturn]] void fail_data(std::string message);
  [[noreturn]] void fail_invalid_type(std::string_view expected);

 private:
  [[noreturn]] void fail_syntax_here(std::string message);
  [[noreturn]] void fail_syntax_at_peek(std::string message);
  [[noreturn]] void fail(JsonFault fault, std::string message, std::size_t line, std::size_t column,
                         std::string path);

  struct Number {
    bool integer = true;
    bool negative = false;
    bool fits_u64 = true;
    std::uint64_t magnitude = 0;
    double value = 0;
  };
  Number read_number();
  std::string describe_number(const Number& number) const;
  // Describes the value at the cursor for an "invalid type" message,
  // consuming scalars as serde-style readers do.
  std::string describe_next_value();
  // After a value inside an object ('}') or array (']'): consumes a comma
  // and says whether another value follows.
  bool another_follows(char close);
  // Calls `member(key)` with the cursor on each member's value, in order.
  void read_object(const std::function<void(const std::string&)>& member);
  void expect_literal(std::string_view word);
  unsigned read_hex4();
  void enter();
  void leave() { --depth_; }

  char take();
  bool at_end() const { return pos_ >= text_.size(); }
  std::string path_text(std::size_t parts) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  std::size_t depth_ = 0;
  struct PathPart {
    std::string key;
    std::optional<std::size_t> index;
  };
  std::vector<PathPart> path_;
};

// Runs `read` over `body`; the first problem becomes the error value.
std::optional<JsonBodyError> read_json_body(std::string_view body,
                                            const std::function<void(JsonCursor&)>& read);

}  // namespace velmora
