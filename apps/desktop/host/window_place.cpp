#include "apps/desktop/host/window_place.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// A window keeps at least this much of itself on the screen to be found again.
constexpr int visible_margin = 64;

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

RestoredPlace restored_window_place(const WindowPlace& saved, int min_width, int min_height,
                                    ScreenArea screen) {
  RestoredPlace out;
  const auto fit = [](int size, int minimum, int room) {
    const int most = room > 0 ? std::max(room, minimum) : size;
    return std::clamp(size, minimum, std::max(minimum, most));
  };
  out.width = fit(saved.width, min_width, screen.width);
  out.height = fit(saved.height, min_height, screen.height);
  out.maximized = saved.maximized;
  // A screen that shrank or a monitor that went away: the window opens
  // centred rather than out of reach.
  const bool shows =
      screen.width <= 0 || screen.height <= 0 ||
      (saved.x + out.width > visible_margin && saved.y >= 0 &&
       saved.x < screen.width - visible_margin && saved.y < screen.height - visible_margin);
  if (shows) out.position = std::make_pair(saved.x, saved.y);
  return out;
}

}  // namespace velmora
