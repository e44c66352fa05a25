/*
 * Parses JSON text into a DOM under stricter rules than the library's own, and turns DOM values
 * into typed ones or a worded error. Parse events feed a builder that stops at the first broken
 * rule, and its message becomes the JsonError. The value readers test the JSON kind first and the
 * content second, which decides between "invalid type" and "invalid value". ObjectReader collects
 * failures while a record's getters run and picks one to report at the end.
 */
#include "types/json_reader.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmora {

namespace {

using nlohmann::json;

// Builds the document like nlohmann's own DOM parser, but stops at a key
// that repeats within one object (the DOM parser silently keeps the last
// one) and at nesting deeper than max_json_depth.
class StrictDomBuilder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  // JSON text yields no binary values; the override is there because the SAX interface requires
  // it.
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  // The size argument is ignored: JSON text does not announce how many elements follow.
  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Runs before the member's value arrives. It creates the member as null and leaves its address
  // in `slot_`, where place() then writes the value.
  bool key(string_t& name) override {
    json& object = *open_.back();
    if (object.contains(name)) {
      // Returning false ends the parse without a call to parse_error(), so this message is the one
      // that is reported.
      error_ = duplicate_field(name).message;
      return false;
    }
    slot_ = &object[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    std::string_view text = failure.what();
    // A message without the tag is kept whole.
    if (const auto end_of_tag = text.find("] ");
        !text.empty() && text.front() == '[' && end_of_tag != std::string_view::npos) {
      text.remove_prefix(end_of_tag + 2);
    }
    error_ = std::string(text);
    return false;
  }

  json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Stores a value where the parse now stands and returns its address: the root when nothing is
  // open, the end of an open array, or the member key() prepared. open() needs that address to
  // descend into a new container.
  template <typename V>
  json* place(V&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(value));
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(value));
      return &parent.back();
    }
    *slot_ = json(std::forward<V>(value));
    return slot_;
  }

  template <typename V>
  bool add(V&& value) {
    place(std::forward<V>(value));
    return true;
  }

  // The test comes before the container is placed, so with a limit of 512 the 512th level opens
  // (511 are open then) and the 513th fails.
  bool open(json::value_t kind) {
    if (open_.size() >= max_json_depth) {
      error_ = fmt::format("nesting deeper than {} levels", max_json_depth);
      return false;
    }
    open_.push_back(place(kind));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  // The containers from the root down to the innermost open one. The pointers stay valid because
  // values are added only to the innermost, so no array that holds an open container grows and
  // moves it.
  std::vector<json*> open_;
  // Set by key() and used for the one value that follows; a nested object may overwrite it, as the
  // outer value is placed by then.
  json* slot_ = nullptr;
  std::string error_;
};

template <typename Json>
std::string dump_text(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// nlohmann keeps non-negative integers as unsigned and negative ones as
// signed; a DOM built in code may hold a non-negative signed one too.
template <typename T>
JsonResult<T> read_unsigned(const json& value, std::string_view type_name) {
  // Must come before the is_number_integer() test, which is true for unsigned numbers too: a value
  // above the int64 range would turn negative there.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // For T = uint16_t, 70000 exceeds 65535 and is an invalid value, not an invalid type.
    if (number > std::numeric_limits<T>::max()) return fail(invalid_value(value, type_name));
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The sign is tested before the cast: as a uint64, -1 becomes the largest value, which would
    // pass as a u64.
    if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) {
      return fail(invalid_value(value, type_name));
    }
    return static_cast<T>(number);
  }
  // Fractions end here, 5.0 included, along with every kind that is not a number.
  return fail(invalid_type(value, type_name));
}

std::string names_list(std::initializer_list<std::string_view> names) {
  std::string list;
  for (const auto name : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", name);
  }
  return list;
}

}  // namespace

JsonResult<nlohmann::json> parse_json_strict(std::string_view text) {
  StrictDomBuilder builder;
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder,
                                      json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  // Each handler that returns false sets the builder's error first, so the message is there
  // whenever the parse fails.
  if (!parsed) return fail(JsonError{builder.error()});
  return builder.take_root();
}

std::string json_text(const nlohmann::json& value, int indent) {
  return dump_text(value, indent);
}

std::string json_text(const nlohmann::ordered_json& value, int indent) {
  return dump_text(value, indent);
}

// Arrays and objects are named by kind alone, without their contents. Strings go through
// dump_text(), which adds the quotes and escapes and replaces invalid UTF-8, so a bad string can
// still be quoted in a message.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", dump_text(value, -1));
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", dump_text(value, -1));
    case json::value_t::string:
      return fmt::format("string {}", dump_text(value, -1));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

JsonError missing_field(std::string_view key) {
  return JsonError{fmt::format("missing field `{}`", key)};
}

JsonError duplicate_field(std::string_view key) {
  return JsonError{fmt::format("duplicate field `{}`", key)};
}

JsonError invalid_type(const nlohmann::json& value, std::string_view expected) {
  return JsonError{
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)};
}

JsonError invalid_value(const nlohmann::json& value, std::string_view expected) {
  return JsonError{
      fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected)};
}

JsonError unknown_variant(std::string_view text, std::initializer_list<std::string_view> names) {
  return JsonError{
      fmt::format("unknown variant `{}`, expected one of {}", text, names_list(names))};
}

JsonResult<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

JsonResult<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

JsonResult<std::uint16_t> read_u16(const nlohmann::json& value) {
  return read_unsigned<std::uint16_t>(value, "u16");
}

JsonResult<std::uint32_t> read_u32(const nlohmann::json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

JsonResult<std::uint64_t> read_u64(const nlohmann::json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

// A value that is not a string is an invalid type; a string that parse_uuid() rejects is an
// invalid value. read_time() splits its failures the same way.
JsonResult<Uuid> read_uuid(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a UUID string"));
  auto id = parse_uuid(value.get_ref<const std::string&>());
  if (!id) return fail(invalid_value(value, "a UUID string"));
  return *id;
}

JsonResult<UtcTime> read_time(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "an RFC 3339 date-time string"));
  auto time = parse_rfc3339(value.get_ref<const std::string&>());
  if (!time) return fail(invalid_value(value, "an RFC 3339 date-time string"));
  return *time;
}

// The match is exact, case included: "Dark" does not match `dark`. Callers depend on the order of
// `names`, since the position is the result; reordering the list changes what each text means.
JsonResult<std::size_t> read_variant_name(const nlohmann::json& value,
                                          std::initializer_list<std::string_view> names) {
  if (!value.is_string()) return fail(invalid_type(value, "a variant name"));
  const auto& text = value.get_ref<const std::string&>();
  std::size_t index = 0;
  for (const auto name : names) {
    if (text == name) return index;
    ++index;
  }
  return fail(unknown_variant(text, names));
}

// For a value that is not an object, `object_` stays null, so find() returns nullptr for every key
// and the getters can still be called.
ObjectReader::ObjectReader(const nlohmann::json& value, std::string_view struct_name) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    not_object_ = invalid_type(value, fmt::format("struct {}", struct_name));
  }
}

// The pointer leads into the caller's JSON value, so it holds only while that value lives
// unchanged.
const nlohmann::json* ObjectReader::find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const auto found = object_->find(key);
  return found == object_->end() ? nullptr : &*found;
}

// Only the first missing key is kept. Nothing is noted for a value that is not an object, where
// every key would seem missing.
void ObjectReader::note_missing(std::string_view key) {
  if (!missing_ && !not_object_) missing_ = missing_field(key);
}

// Returns a copy and changes nothing, so it can be asked before finish() as well. `invalid_` comes
// last and is empty when the read went well.
std::optional<JsonError> ObjectReader::error() const {
  if (not_object_) return not_object_;
  if (missing_) return missing_;
  return invalid_;
}

}  // namespace velmora
