// The table of names that the engine's file-name rules and the page's copy
// of them (apps/desktop/ui/src/lib/fileNames.ts, which shows a typed name as
// it will be saved) must both clean alike; the page's unit tests read the
// same file.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/transfer/filename.hpp"
#include "tests/support/build_locations.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// A name of the table: a text, or parts that are texts or [text, times].
std::string name_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string name;
  for (const json& part : value) {
    if (part.is_string()) {
      name += part.get<std::string>();
      continue;
    }
    for (int i = 0; i < part[1].get<int>(); ++i) name += part[0].get<std::string>();
  }
  return name;
}

TEST(SanitizeFilename, CleansTheNamesThePageCleansAlike) {
  std::ifstream file(testkit::build::file_name_cases());
  ASSERT_TRUE(file.is_open()) << testkit::build::file_name_cases();
  const json table = json::parse(file);
  ASSERT_FALSE(table["cases"].empty());
  for (const json& entry : table["cases"]) {
    const std::string input = name_of(entry["input"]);
    SCOPED_TRACE(entry["input"].dump());
    const std::optional<std::string> expected =
        entry["name"].is_null() ? std::nullopt : std::optional(name_of(entry["name"]));
    EXPECT_EQ(sanitize_filename(input), expected);
  }
}

}  // namespace
}  // namespace velmora
