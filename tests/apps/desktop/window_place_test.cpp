#include "apps/desktop/host/window_place.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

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

using Place = std::pair<int, int>;

// A saved place, the monitors, and the size and position it opens at.
struct PlaceCase {
  const char* name;
  WindowPlace saved;
  std::vector<ScreenArea> monitors;
  int width, height;
  Place position;
  // Whole on the screen with its frame (else its title bar alone).
  bool whole = true;
};

TEST(WindowPlace, RestoredWholeOnOneMonitor) {
  const std::vector<ScreenArea> one{{0, 0, 1920, 1080}};
  const std::vector<ScreenArea> small{{0, 0, 900, 600}};
  // A primary monitor on the right, a second one on the left of it.
  const std::vector<ScreenArea> two{{1920, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  // A panel along the top: the usable area starts below it.
  const std::vector<ScreenArea> panel{{0, 32, 1280, 768}};
  const PlaceCase cases[] = {
      {"as left", {0, 0, 1280, 800}, one, 1280, 800, {0, 0}},
      {"elsewhere on the screen", {300, 120, 1000, 700}, one, 1000, 700, {300, 120}},
      {"below the minimum", {0, 0, 500, 300}, one, 900, 600, {0, 0}},
      {"larger than the screen", {0, 0, 3000, 2000}, one, 1920, 1080, {0, 0}},
      {"larger than a smaller screen, not at its corner",
       {90, 50, 1100, 700},
       small,
       900,
       600,
       {0, 0}},
      {"past the right edge", {1500, 100, 1000, 700}, one, 1000, 700, {920, 100}},
      {"past the bottom edge", {100, 900, 1000, 700}, one, 1000, 700, {100, 380}},
      {"past the left and top edges", {-300, -50, 1000, 700}, one, 1000, 700, {0, 0}},
      {"above the screen", {100, -400, 1200, 800}, one, 1200, 800, {100, 0}},
      {"on a monitor gone away", {2500, 100, 1200, 800}, one, 1200, 800, {360, 140}},
      {"under a panel", {50, 0, 1000, 700}, panel, 1000, 700, {50, 32}},
      {"on the second monitor", {200, 100, 1200, 800}, two, 1200, 800, {200, 100}},
      {"across two monitors, mostly on the right one",
       {1500, 100, 1200, 800},
       two,
       1200,
       800,
       {1920, 100}},
      {"across two monitors, mostly on the left one",
       {1000, 100, 1200, 800},
       two,
       1200,
       800,
       {720, 100}},
      {"no monitor known", {40, 0, 1200, 800}, {}, 1200, 800, {40, 0}},
      {"no monitor known, below the minimum", {40, 0, 500, 300}, {}, 900, 600, {40, 0}},
  };
  for (const PlaceCase& c : cases) {
    const auto out = restored_window_place(c.saved, 900, 600, c.monitors);
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_EQ(out.position, c.position) << c.name;
    // Whole on one of the monitors, whenever the minimum fits on it.
    if (c.monitors.empty()) continue;
    const bool whole = std::any_of(c.monitors.begin(), c.monitors.end(), [&](const ScreenArea& m) {
      return out.position.first >= m.x && out.position.second >= m.y &&
             out.position.first + out.width <= m.x + m.width &&
             out.position.second + out.height <= m.y + m.height;
    });
    EXPECT_TRUE(whole) << c.name;
  }
}

// Positions are the frame's, sizes the client area's: a window manager's
// title bar (27 px here) and borders count against the screen.
TEST(WindowPlace, TheFrameCountsAgainstTheScreen) {
  const FrameExtents frame{1, 1, 27, 1};
  const std::vector<ScreenArea> small{{0, 0, 900, 600}};
  const std::vector<ScreenArea> laptop{{0, 0, 1280, 800}};
  const std::vector<ScreenArea> panel{{0, 32, 1280, 768}};
  const PlaceCase cases[] = {
      {"fits with its frame as left", {100, 50, 1000, 700}, laptop, 1000, 700, {100, 50}, true},
      {"as tall as the screen: shorter by its frame",
       {0, 0, 1200, 800},
       laptop,
       1200,
       772,
       {0, 0},
       true},
      {"its frame past the bottom: moved up by it",
       {0, 100, 1000, 700},
       laptop,
       1000,
       700,
       {0, 72},
       true},
      {"under a panel, as tall as the area", {0, 0, 1278, 768}, panel, 1278, 740, {0, 32}, true},
      // The minimum and the title bar are taller than the screen: the title
      // bar stays on it, at the top, and the bottom goes.
      {"a 900x600 minimum on a 900x600 screen", {0, 0, 900, 600}, small, 900, 600, {0, 0}, false},
      {"the same, saved lower down", {40, 300, 900, 600}, small, 900, 600, {0, 0}, false},
      {"the same, on a monitor gone away", {2000, 300, 1200, 800}, small, 900, 600, {0, 0}, false},
  };
  for (const PlaceCase& c : cases) {
    const auto out = restored_window_place(c.saved, 900, 600, c.monitors, frame);
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_EQ(out.position, c.position) << c.name;
    const ScreenArea& m = c.monitors.front();
    // The title bar always on the screen; the whole frame whenever it fits.
    EXPECT_GE(out.position.second, m.y) << c.name;
    EXPECT_LE(out.position.second + frame.top, m.y + m.height) << c.name;
    const bool whole =
        out.position.first >= m.x && out.position.second >= m.y &&
        out.position.first + out.width + frame.left + frame.right <= m.x + m.width &&
        out.position.second + out.height + frame.top + frame.bottom <= m.y + m.height;
    EXPECT_EQ(whole, c.whole) << c.name;
  }
}

// Read from the frame's rectangle and the window's own. A window manager
// that shrinks a window larger than the screen (the default size on a
// 900x600 one) draws the new frame before the window hears of its new size:
// taken as it stood, that frame's right and bottom borders came out negative
// and the window was made 1198x773, wider than the screen.
TEST(WindowPlace, TheFrameReadFromTheWindowManager) {
  struct FrameCase {
    const char* name;
    ScreenArea outer;
    ScreenArea window;
    std::optional<FrameExtents> frame;
  };
  const FrameCase cases[] = {
      {"a title bar and borders", {0, 0, 902, 627}, {1, 22, 900, 600}, FrameExtents{1, 1, 22, 5}},
      {"the window's size behind its frame's", {0, 0, 902, 627}, {1, 22, 1200, 800}, std::nullopt},
      {"no window manager", {40, 30, 1200, 800}, {40, 30, 1200, 800}, std::nullopt},
  };
  for (const FrameCase& c : cases) {
    const auto frame = frame_around(c.outer, c.window);
    ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.name;
    if (!frame) continue;
    EXPECT_EQ(frame->left, c.frame->left) << c.name;
    EXPECT_EQ(frame->right, c.frame->right) << c.name;
    EXPECT_EQ(frame->top, c.frame->top) << c.name;
    EXPECT_EQ(frame->bottom, c.frame->bottom) << c.name;
  }
}

TEST(WindowPlace, MaximizedFlagKept) {
  const WindowPlace saved{4000, 4000, 1000, 700, true};
  EXPECT_TRUE(restored_window_place(saved, 900, 600, {{0, 0, 1280, 800}}).maximized);
  EXPECT_FALSE(
      restored_window_place({0, 0, 1000, 700, false}, 900, 600, {{0, 0, 1280, 800}}).maximized);
}

}  // namespace
}  // namespace velmora
