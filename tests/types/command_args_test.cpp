/*
 * Checks how command arguments given as JSON become typed requests through read_download_updates
 * and read_batch_download_request. The rows are parsed by nlohmann first, so what is tested is the
 * reading of values, not of text. Accepted input is compared field by field and refused input by
 * its exact message. The nested optionals Limit and Category keep an absent key, a null and a
 * value apart.
 */
#include "types/command_args.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using nlohmann::json;
using Limit = std::optional<std::optional<std::uint64_t>>;
using Category = std::optional<std::optional<std::string>>;

// An absent key leaves the outer optional empty, null gives an outer optional that holds an empty
// inner one, and 0 gives Limit{0u}, a value like any other. destination has a single level, so
// null and absent both read as nullopt there.
TEST(DownloadUpdates, TellAnAbsentKeyFromNullFromAValue) {
  struct Case {
    const char* text;
    Limit speed_limit;
    Category category_id;
    std::optional<std::string> destination;
  };
  // std::in_place is needed for the null rows: Limit{std::nullopt} would build an empty outer
  // optional, which is the absent state.
  const Case cases[] = {
      {R"({"destination": "/new"})", std::nullopt, std::nullopt, "/new"},
      {R"({"speed_limit": null, "category_id": null, "destination": null})", Limit{std::in_place},
       Category{std::in_place}, std::nullopt},
      {R"({"speed_limit": 0, "category_id": "c1"})", Limit{0u}, Category{"c1"}, std::nullopt},
      {R"({"other": 1})", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto updates = read_download_updates(json::parse(c.text));
    ASSERT_TRUE(updates.ok()) << updates.error().message;
    EXPECT_EQ(updates->speed_limit, c.speed_limit);
    EXPECT_EQ(updates->category_id, c.category_id);
    EXPECT_EQ(updates->destination, c.destination);
  }
}

TEST(CommandArgs, RefuseBadArguments) {
  struct Case {
    const char* text;
    std::function<JsonResult<bool>(const json&)> read;
    const char* error;
  };
  // The two readers return different result types. These lambdas reduce both to JsonResult<bool>
  // so that one table can hold them, and hand the error on unchanged so that its message can be
  // compared.
  auto updates = [](const json& j) -> JsonResult<bool> {
    auto r = read_download_updates(j);
    if (!r.ok()) return fail(r.error());
    return true;
  };
  auto batch = [](const json& j) -> JsonResult<bool> {
    auto r = read_batch_download_request(j);
    if (!r.ok()) return fail(r.error());
    return true;
  };
  const Case cases[] = {
      {R"({"speed_limit": -5})", updates, "invalid value: integer `-5`, expected u64"},
      {R"({"speed_limit": 1.5})", updates, "invalid type: floating point `1.5`, expected u64"},
      {R"({"category_id": 3})", updates, "invalid type: integer `3`, expected a string"},
      {R"("x")", updates, "invalid type: string \"x\", expected struct DownloadUpdates"},
      {R"({"probed_info": null})", batch, "missing field `url`"},
      {R"({"url": "u", "probed_info": {"size": -1}})", batch,
       "invalid value: integer `-1`, expected u64"},
      {R"({"url": "u", "probed_info": []})", batch,
       "invalid type: sequence, expected struct ProbedInfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = c.read(json::parse(c.text));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(BatchDownloadRequest, NullProbeInfoReadsAsNone) {
  const auto plain = read_batch_download_request(json::parse(R"({"url": "https://a/b"})"));
  const auto null_probe =
      read_batch_download_request(json::parse(R"({"url": "https://a/b", "probed_info": null})"));
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(null_probe.ok());
  EXPECT_EQ(plain.value(), null_probe.value());
  EXPECT_FALSE(plain->probed_info.has_value());

  // A null final_url and a missing resumable both come out as nullopt, so only the size 10 and the
  // filename are set.
  const auto probed = read_batch_download_request(json::parse(
      R"({"url": "https://a/b", "probed_info": {"final_url": null, "size": 10, "filename": "b"}})"));
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(probed->probed_info, (ProbedInfo{std::nullopt, 10u, "b", std::nullopt}));
  // Whether the probe found ranges served travels with it.
  const auto ranged = read_batch_download_request(
      json::parse(R"({"url": "https://a/b", "probed_info": {"size": 10, "resumable": false}})"));
  ASSERT_TRUE(ranged.ok());
  EXPECT_EQ(ranged->probed_info, (ProbedInfo{std::nullopt, 10u, std::nullopt, false}));
  EXPECT_FALSE(read_optional_probed_info(json(nullptr)).value().has_value());
}

}  // namespace
}  // namespace velmora
