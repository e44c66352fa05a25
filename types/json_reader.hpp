#pragma once

// The one JSON layer for text that comes from outside (the page, the
// browser extension, import documents, the store's JSON columns), and the
// helpers every record reader and writer is built from.
//
// Reading text: parse_json_strict() takes exactly one JSON value with only
// white space around it, refuses a key repeated in one object ("duplicate
// field `x`") and nesting deeper than max_json_depth. Records are then read
// from the resulting value with ObjectReader and the read_* value readers.
//
// Writing: a record written directly builds nlohmann::ordered_json, so its
// keys come out in declaration order; a generic value (event payloads, the
// export document) uses nlohmann::json, whose keys come out sorted. Always
// turn either into text with json_text(): strings from outside may hold
// invalid UTF-8 (file names), which nlohmann's plain dump() throws on.
//
// Messages follow the wording users of serde know:
//   missing field `id`
//   duplicate field `id`
//   invalid type: string "x", expected u64
//   invalid value: integer `70000`, expected u16
//   unknown variant `Dark`, expected one of `light`, `dark`, `system`

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/result.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct JsonError {
  std::string message;
  bool operator==(const JsonError&) const = default;
};

template <typename T>
using JsonResult = Result<T, JsonError>;

inline constexpr std::size_t max_json_depth = 512;

JsonResult<nlohmann::json> parse_json_strict(std::string_view text);

// Compact text by default (indent -1); pass an indent for pretty files.
// Invalid UTF-8 inside strings is written as U+FFFD instead of throwing.
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

// ---- Messages -------------------------------------------------------------

// What a value is, as messages name it: null, boolean `true`, integer `5`,
// floating point `5.0`, string "x", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
JsonError invalid_type(const nlohmann::json& value, std::string_view expected);
JsonError invalid_value(const nlohmann::json& value, std::string_view expected);
JsonError unknown_variant(std::string_view text, std::initializer_list<std::string_view> names);

// ---- Value readers --------------------------------------------------------
// Each turns one JSON value into T or fails with a message. Integers must be
// JSON integers: a negative, a fraction (5.0 included) or a value beyond the
// type's range fails. Null is refused by all of them; wrap a reader with
// read_nullable (or use ObjectReader::optional) where null is allowed.

JsonResult<std::string> read_string(const nlohmann::json& value);
JsonResult<bool> read_bool(const nlohmann::json& value);
JsonResult<std::uint16_t> read_u16(const nlohmann::json& value);
JsonResult<std::uint32_t> read_u32(const nlohmann::json& value);
JsonResult<std::uint64_t> read_u64(const nlohmann::json& value);
// Any text parse_uuid() accepts.
JsonResult<Uuid> read_uuid(const nlohmann::json& value);
// Any text parse_rfc3339() accepts, converted to UTC.
JsonResult<UtcTime> read_time(const nlohmann::json& value);

// A string that must be one of `names`; yields its index in `names`.
JsonResult<std::size_t> read_variant_name(const nlohmann::json& value,
                                          std::initializer_list<std::string_view> names);

template <typename R>
struct json_result_value;
template <typename T>
struct json_result_value<Result<T, JsonError>> {
  using type = T;
};
// The T of a reader callable as `JsonResult<T> reader(const nlohmann::json&)`.
template <typename Reader>
using read_value_t = typename json_result_value<
    std::decay_t<std::invoke_result_t<Reader&, const nlohmann::json&>>>::type;

// A JSON array read element by element; the first bad element fails it all.
template <typename Reader>
JsonResult<std::vector<read_value_t<Reader>>> read_array(const nlohmann::json& value,
                                                         Reader&& read) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<read_value_t<Reader>> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    auto item = read(element);
    if (!item.ok()) return fail(std::move(item).error());
    items.push_back(std::move(item).value());
  }
  return items;
}

// Null reads as nullopt; anything else goes to `read`.
template <typename Reader>
JsonResult<std::optional<read_value_t<Reader>>> read_nullable(const nlohmann::json& value,
                                                              Reader&& read) {
  if (value.is_null()) return std::optional<read_value_t<Reader>>{};
  auto item = read(value);
  if (!item.ok()) return fail(std::move(item).error());
  return std::optional<read_value_t<Reader>>{std::move(item).value()};
}

// ---- Records --------------------------------------------------------------

// Reads one record from a JSON object. Call the getters in the record's
// declaration order, build the record from what they return, and hand it to
// finish(), which yields the record or the one error of the read:
//   1. the value is not an object: "invalid type: <what>, expected struct X";
//   2. else the first required key missing, in call (= declaration) order:
//      "missing field `x`";
//   3. else the first present value that failed its reader, in call order.
// A missing key thus wins over a bad value anywhere, so a record with a
// missing key always names the first missing key in declaration order.
// Getters return a default-built T after a failure, so reading goes on
// without branches; that value never escapes because finish() fails.
// Keys the record does not ask for are ignored.
class ObjectReader {
 public:
  // `struct_name` is the record's type name, e.g. "Download". The reader
  // keeps a pointer to `value`, so a temporary is refused.
  ObjectReader(const nlohmann::json& value, std::string_view struct_name);
  ObjectReader(const nlohmann::json&& value, std::string_view struct_name) = delete;

  // The value under `key`, or nullptr when absent (or when not an object).
  const nlohmann::json* find(std::string_view key) const;

  // The key must be present; its value (null included) goes to `read`.
  template <typename Reader>
  read_value_t<Reader> required(std::string_view key, Reader&& read) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
      note_missing(key);
      return {};
    }
    return take(read(*value));
  }

  // Absent or null: nullopt; else the value read by `read`.
  template <typename Reader>
  std::optional<read_value_t<Reader>> optional(std::string_view key, Reader&& read) {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return take(read(*value));
  }

  // Absent: `fallback`; present (null included) goes to `read`.
  template <typename Reader>
  read_value_t<Reader> or_default(std::string_view key, Reader&& read,
                                  read_value_t<Reader> fallback) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return fallback;
    return take(read(*value));
  }

  // Tells an absent key from null: absent -> nullopt, null -> an optional
  // holding nullopt, else the value read by `read`.
  template <typename Reader>
  std::optional<std::optional<read_value_t<Reader>>> nullable(std::string_view key, Reader&& read) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_null()) return std::optional<read_value_t<Reader>>{};
    return std::optional<read_value_t<Reader>>{take(read(*value))};
  }

  // The error the read ran into, by the priority above, if any.
  std::optional<JsonError> error() const;

  template <typename T>
  JsonResult<T> finish(T record) const {
    if (auto failure = error()) return fail(std::move(*failure));
    return record;
  }

 private:
  template <typename T>
  T take(Result<T, JsonError>&& result) {
    if (result.ok()) return std::move(result).value();
    if (!invalid_) invalid_ = std::move(result).error();
    return T{};
  }
  void note_missing(std::string_view key);

  const nlohmann::json* object_ = nullptr;
  std::optional<JsonError> not_object_;
  std::optional<JsonError> missing_;
  std::optional<JsonError> invalid_;
};

}  // namespace velmora
