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

// What a window manager draws around the window: its title bar (top) and
// borders, in pixels. All zero without a window manager, or before the
// window is mapped.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The frame around a window, from the frame's outer rectangle and the
// window's own, both in the display's coordinates. Nothing while there is no
// frame (no window manager, or not yet drawn) or while the two disagree: a
// window manager that has just resized the window (one larger than the
// screen) draws the new frame before the window hears of its new size, and
// the stale size would read as a frame of negative width.
std::optional<FrameExtents> frame_around(const ScreenArea& outer, const ScreenArea& window);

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
// the saved position stays. Sizes are the window's own (its client area);
// positions are its frame's, as the window manager places it, so the frame
// counts: the window is made small enough for it to fit, and a window that
// cannot fit even so (its minimum and its title bar taller than the screen)
// keeps its title bar on the screen and lets its bottom go.
RestoredPlace restored_window_place(const WindowPlace& saved, int min_width, int min_height,
                                    const std::vector<ScreenArea>& monitors,
                                    const FrameExtents& frame = {});

}  // namespace velmora
