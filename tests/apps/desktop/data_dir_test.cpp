/*
 * Checks which directory app_data_dir picks from the two values passed in. An absolute XDG path
 * wins; an unset, empty or relative one falls back to .local/share under home.
 */
#include "apps/desktop/host/data_dir.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AppDataDir, XdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/com.velmora.downloader"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.velmora.downloader"},
      {"", "/home/u", "/home/u/.local/share/com.velmora.downloader"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.velmora.downloader"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto dir = app_data_dir(c.xdg, c.home);
    if (c.expected) {
      ASSERT_TRUE(dir);
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "Failed to get app data directory");
    }
  }
}

}  // namespace
}  // namespace velmora
