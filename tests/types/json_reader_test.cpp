/*
 * Checks the layers that turn JSON text into typed values. parse_json_strict accepts or refuses
 * the text, the read_ functions convert single values, and ObjectReader applies those functions to
 * the keys of an object and settles on one error. The tests pin the exact messages, the limits of
 * the integer types and which error wins when there are several.
 */
#include "types/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using nlohmann::json;

TEST(StrictJson, TakesOneValueAndRefusesRepeatedKeys) {
  struct Case {
    // A std::string and not a pointer, because the nesting rows are built at run time.
    std::string text;
    const char* error;  // nullptr: accepted
  };
  // A repeated key is refused at any depth and even when both values are equal. 512 nested arrays
  // are the most that is accepted; one more gives the nesting error.
  const Case cases[] = {
      {" \n{\"a\": [1, {\"b\": null}]}\t ", nullptr},
      {"{\"a\": 1, \"a\": 2}", "duplicate field `a`"},
      {"{\"x\": {\"a\": 1, \"a\": 1}}", "duplicate field `a`"},
      {"[{\"a\": 1}, {\"a\": 2}]", nullptr},  // the same key in two objects
      {"{} {}", "*"},
      {"", "*"},
      {"{\"a\": 1,}", "*"},
      {"// c\n{}", "*"},
      {"\"\xff\"", "*"},
      {std::string(512, '[') + std::string(512, ']'), nullptr},
      {std::string(513, '[') + std::string(513, ']'), "nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    // The nesting rows are over a thousand characters long, so the trace shows just the start.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto parsed = parse_json_strict(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed.ok());
      if (std::string(c.error) != "*") {
        EXPECT_EQ(parsed.error().message, c.error);
      }
      // nlohmann starts its exception texts with "[json.exception", and that prefix must not reach
      // the reader's own message.
      EXPECT_EQ(parsed.error().message.find("[json.exception"), std::string::npos);
    }
  }
}

TEST(StrictJson, KeepsValuesAsWritten) {
  const auto parsed = parse_json_strict(R"({"u": 18446744073709551615, "s": "é", "n": -3})");
  ASSERT_TRUE(parsed.ok());
  // This is the largest u64. Going through a double would round it up by one and lose the written
  // value.
  EXPECT_EQ(parsed.value()["u"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(parsed.value()["s"], "é");
  EXPECT_EQ(parsed.value()["n"], -3);
}

// By default nlohmann throws when it writes a string that is not UTF-8. json_text writes the bytes
// EF BF BD, which are U+FFFD, in place of the bad byte and keeps the text around it.
TEST(JsonText, WritesInvalidUtf8AsReplacementInsteadOfThrowing) {
  // The literal is split because \xffb would be read as one hex escape that takes in the letter b.
  json value = {{"name", std::string("a\xff"
                                     "b")}};
  EXPECT_EQ(json_text(value),
            "{\"name\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(ValueReaders, AcceptOnlyFittingIntegers) {
  struct Case {
    const char* text;
    const char* u16_error;  // nullptr: read
  };
  // The kind of number counts, not only its value: 1e2 is whole but parses as floating point, so
  // it is refused and shown as 100.0. A "-0" is accepted, while 65536 is one too many for a u16.
  const Case cases[] = {
      {"0", nullptr},
      {"65535", nullptr},
      {"-0", nullptr},
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"5.0", "invalid type: floating point `5.0`, expected u16"},
      {"1e2", "invalid type: floating point `100.0`, expected u16"},
      {"\"7\"", "invalid type: string \"7\", expected u16"},
      {"true", "invalid type: boolean `true`, expected u16"},
      {"null", "invalid type: null, expected u16"},
      {"[]", "invalid type: sequence, expected u16"},
      {"{}", "invalid type: map, expected u16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = read_u16(json::parse(c.text));
    if (c.u16_error == nullptr) {
      EXPECT_TRUE(value.ok());
    } else {
      ASSERT_FALSE(value.ok());
      EXPECT_EQ(value.error().message, c.u16_error);
    }
  }
  EXPECT_EQ(read_u32(json(4294967295u)).value(), 4294967295u);
  EXPECT_FALSE(read_u32(json(4294967296u)).ok());
  EXPECT_EQ(read_u64(json::parse("18446744073709551615")).value(), 18446744073709551615u);
  // This number is one above the largest u64, so nlohmann parses it as a double, and the reader
  // does not take that back as an integer.
  EXPECT_FALSE(read_u64(json::parse("18446744073709551616")).ok());
}

TEST(ValueReaders, NameAnUnknownVariantAndListTheKnownOnes) {
  const auto value = read_variant_name(json("Dark"), {"light", "dark", "system"});
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message,
            "unknown variant `Dark`, expected one of `light`, `dark`, `system`");
  // The result is the position in the given list, so "system" gives 2. Reordering the list changes
  // what a caller gets.
  EXPECT_EQ(read_variant_name(json("system"), {"light", "dark", "system"}).value(), 2u);
}

// A small record with two required fields and an optional one, enough to make several errors
// compete.
struct Pair {
  std::string first;
  std::uint32_t second = 0;
  std::optional<std::string> note;
};

// No call returns early: required and optional hand back something to assign even when the key is
// bad, and the error is kept in the reader until finish returns either it or the pair. The order
// of these calls is the declaration order that the errors follow.
JsonResult<Pair> read_pair(const json& value) {
  ObjectReader in(value, "Pair");
  Pair pair;
  pair.first = in.required("first", read_string);
  pair.second = in.required("second", read_u32);
  pair.note = in.optional("note", read_string);
  return in.finish(std::move(pair));
}

// With {"first": 1} the bad value is met before the missing key, yet the missing second is
// reported. The reader therefore cannot settle on the first bad value until all the required keys
// have been looked for.
TEST(ObjectReader, ReportsOneErrorByAFixedPriority) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"first": "a", "second": 1, "other": [1]})", nullptr},
      {R"({"first": "a", "second": 1, "note": null})", nullptr},
      {R"({})", "missing field `first`"},
      {R"({"second": 1})", "missing field `first`"},
      // a missing key wins over a bad value anywhere
      {R"({"second": "x"})", "missing field `first`"},
      {R"({"first": 1})", "missing field `second`"},
      // else the first bad value in declaration order
      {R"({"first": 1, "second": "x"})", "invalid type: integer `1`, expected a string"},
      {R"({"first": null, "second": 1})", "invalid type: null, expected a string"},
      {R"({"first": "a", "second": 1, "note": 3})", "invalid type: integer `3`, expected a string"},
      {R"([1, 2])", "invalid type: sequence, expected struct Pair"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto pair = read_pair(json::parse(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(pair.ok()) << pair.error().message;
    } else {
      ASSERT_FALSE(pair.ok());
      EXPECT_EQ(pair.error().message, c.error);
    }
  }
}

TEST(ObjectReader, TellsAnAbsentKeyFromNull) {
  auto read = [](const char* text) {
    const json value = json::parse(text);
    ObjectReader in(value, "Limits");
    // nullable has three results: absent, null and a value, so {"limit": 0} differs from {"limit":
    // null}. or_default uses its 7 only when the key is absent.
    auto limit = in.nullable("limit", read_u64);
    auto count = in.or_default("count", read_u32, 7);
    EXPECT_FALSE(in.error().has_value());
    return std::make_pair(limit, count);
  };
  EXPECT_EQ(read("{}"), std::make_pair(std::optional<std::optional<std::uint64_t>>{}, 7u));
  EXPECT_EQ(read(R"({"limit": null, "count": 2})"),
            std::make_pair(std::optional<std::optional<std::uint64_t>>{std::in_place}, 2u));
  EXPECT_EQ(read(R"({"limit": 0})"),
            std::make_pair(std::optional<std::optional<std::uint64_t>>{0u}, 7u));

  // A null count is not the same as no count: the default does not step in and the value reader
  // refuses it.
  const json null_count = json::parse(R"({"count": null})");
  ObjectReader in(null_count, "Limits");
  in.or_default("count", read_u32, 7);
  ASSERT_TRUE(in.error().has_value());
  EXPECT_EQ(in.error()->message, "invalid type: null, expected u32");
}

}  // namespace
}  // namespace velmora
