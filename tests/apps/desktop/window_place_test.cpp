#include "apps/desktop/host/window_place.hpp"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A private folder for one case, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(WindowPlace, WrittenPlaceReadsBack) {
  TempDir dir;
  const auto file = window_place_file(dir.path() / "data");
  const WindowPlace place{0, 0, 1280, 800, false};
  ASSERT_TRUE(write_window_place(file, place));
  const auto read = read_window_place(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->x, 0);
  EXPECT_EQ(read->y, 0);
  EXPECT_EQ(read->width, 1280);
  EXPECT_EQ(read->height, 800);
  EXPECT_FALSE(read->maximized);
  ASSERT_TRUE(write_window_place(file, WindowPlace{10, 20, 900, 600, true}));
  EXPECT_TRUE(read_window_place(file)->maximized);
}

TEST(WindowPlace, AnythingElseIsNoPlace) {
  TempDir dir;
  const auto file = dir.path() / "window.json";
  EXPECT_FALSE(read_window_place(file));
  for (const char* text : {"", "not json", "[]", R"({"x":0,"y":0,"width":1280})",
                           R"({"x":0,"y":0,"width":0,"height":800})",
                           R"({"x":"0","y":0,"width":1280,"height":800})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_FALSE(read_window_place(file)) << text;
  }
}

TEST(WindowPlace, RestoredWithinTheMinimumAndTheScreen) {
  struct Case {
    const char* name;
    WindowPlace saved;
    ScreenArea screen;
    int width, height;
    std::optional<std::pair<int, int>> position;
  };
  const Case cases[] = {
      {"as left", {0, 0, 1280, 800}, {1920, 1080}, 1280, 800, std::pair{0, 0}},
      {"elsewhere on the screen",
       {300, 120, 1000, 700},
       {1920, 1080},
       1000,
       700,
       std::pair{300, 120}},
      {"below the minimum", {0, 0, 500, 300}, {1920, 1080}, 900, 600, std::pair{0, 0}},
      {"larger than the screen", {0, 0, 3000, 2000}, {1920, 1080}, 1920, 1080, std::pair{0, 0}},
      {"on a monitor gone away", {2500, 100, 1200, 800}, {1920, 1080}, 1200, 800, std::nullopt},
      {"above the screen", {100, -400, 1200, 800}, {1920, 1080}, 1200, 800, std::nullopt},
      {"no screen known", {40, 0, 1200, 800}, {0, 0}, 1200, 800, std::pair{40, 0}},
  };
  for (const Case& c : cases) {
    const auto out = restored_window_place(c.saved, 900, 600, c.screen);
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_EQ(out.position, c.position) << c.name;
  }
}

}  // namespace
}  // namespace velmora
