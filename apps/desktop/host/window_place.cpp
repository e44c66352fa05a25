#include "apps/desktop/host/window_place.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Pixels of `a` that `b` covers; 0 when they do not meet.
long long overlap(const ScreenArea& a, const ScreenArea& b) {
  const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// At least the minimum; at most the room, unless the minimum is more.
int fit(int size, int minimum, int room) {
  return std::clamp(size, minimum, std::max(minimum, room));
}

// The start that keeps [start, start + size) inside [from, from + room); the
// monitor's start when the size is more than the room, so that the title
// bar's side of the window stays in reach.
int within(int start, int size, int from, int room) {
  return std::max(from, std::min(start, from + room - size));
}

}  // namespace

std::filesystem::path window_place_file(const std::filesystem::path& data_dir) {
  return data_dir / "window.json";
}

std::optional<WindowPlace> read_window_place(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const auto value = nlohmann::json::parse(in, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto number = [&](const char* key) -> std::optional<int> {
    if (!value.contains(key) || !value[key].is_number_integer()) return std::nullopt;
    return value[key].get<int>();
  };
  const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  const bool maximized = value.contains("maximized") && value["maximized"].is_boolean() &&
                         value["maximized"].get<bool>();
  return WindowPlace{*x, *y, *width, *height, maximized};
}

Status<std::string> write_window_place(const std::filesystem::path& file,
                                       const WindowPlace& place) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return fail(fmt::format("Cannot create {}: {}", file.parent_path().string(), error.message()));
  const nlohmann::json value = {{"x", place.x},
                                {"y", place.y},
                                {"width", place.width},
                                {"height", place.height},
                                {"maximized", place.maximized}};
  const auto temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << value.dump();
    if (!out.flush()) return fail(fmt::format("Cannot write {}", file.string()));
  }
  std::filesystem::rename(temporary, file, error);
  if (error) return fail(fmt::format("Cannot write {}: {}", file.string(), error.message()));
  return Unit{};
}

std::optional<FrameExtents> frame_around(const ScreenArea& outer, const ScreenArea& window) {
  const FrameExtents frame{window.x - outer.x, outer.x + outer.width - (window.x + window.width),
                           window.y - outer.y, outer.y + outer.height - (window.y + window.height)};
  if (frame.left < 0 || frame.right < 0 || frame.top < 0 || frame.bottom < 0) return std::nullopt;
  if (frame.left == 0 && frame.right == 0 && frame.top == 0 && frame.bottom == 0) {
    return std::nullopt;
  }
  return frame;
}

RestoredPlace restored_window_place(const WindowPlace& saved, int min_width, int min_height,
                                    const std::vector<ScreenArea>& monitors,
                                    const FrameExtents& frame) {
  RestoredPlace out;
  out.maximized = saved.maximized;
  if (monitors.empty()) {
    out.width = std::max(saved.width, min_width);
    out.height = std::max(saved.height, min_height);
    out.position = {saved.x, saved.y};
    return out;
  }
  const int across = frame.left + frame.right;
  const int down = frame.top + frame.bottom;
  const ScreenArea window{saved.x, saved.y, std::max(saved.width, min_width) + across,
                          std::max(saved.height, min_height) + down};
  const ScreenArea* home = &monitors.front();
  long long most = 0;
  for (const ScreenArea& monitor : monitors) {
    if (const auto covered = overlap(window, monitor); covered > most) {
      most = covered;
      home = &monitor;
    }
  }
  out.width = fit(saved.width, min_width, home->width - across);
  out.height = fit(saved.height, min_height, home->height - down);
  // A monitor that went away: the window opens in the middle of another one
  // rather than where nothing shows it. Part of it off every monitor: it
  // moves in, whole, onto the one that showed most of it.
  const int x = most > 0 ? saved.x : home->x + (home->width - out.width - across) / 2;
  const int y = most > 0 ? saved.y : home->y + (home->height - out.height - down) / 2;
  out.position = {within(x, out.width + across, home->x, home->width),
                  within(y, out.height + down, home->y, home->height)};
  return out;
}

}  // namespace velmora
