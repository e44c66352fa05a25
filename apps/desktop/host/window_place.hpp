#pragma once

// Where the main window was and how large, kept in "window.json" beside the
// program's data so that the next start opens the window as it was left.

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "types/result.hpp"

namespace velmora {

struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// One monitor's usable area (panels left out), in the display's coordinates.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What opening the window again takes from a saved place: the size (at
// least the window's minimum, at most its monitor) and a position that puts
// the whole window on that monitor, and the maximized flag.
struct RestoredPlace {
  int width = 0;
  int height = 0;
  std::pair<int, int> position;
  bool maximized = false;
};

std::filesystem::path window_place_file(const std::filesystem::path& data_dir);

// Nothing when the file is missing or is not a place this program wrote.
std::optional<WindowPlace> read_window_place(const std::filesystem::path& file);

// Written whole or not at all (a temporary file renamed over the old one).
Status<std::string> write_window_place(const std::filesystem::path& file, const WindowPlace& place);

// The monitor the saved place overlaps most holds the window (the first
// monitor, the window centred, when it overlaps none); with no monitor known
// the saved position stays.
RestoredPlace restored_window_place(const WindowPlace& saved, int min_width, int min_height,
                                    const std::vector<ScreenArea>& monitors);

}  // namespace velmora
