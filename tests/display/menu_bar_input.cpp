/*
 * Reads the menu bar as JSON over the test control and works it with real X11 clicks and keys,
 * polling after each one until the dump shows the effect. Opening and closing share one test,
 * whether the menu's first entry has an "x".
 */
#include "tests/display/menu_bar_input.hpp"

#include <chrono>
#include <cstdint>

#include "tests/display/x11_input.hpp"

namespace velmora::testkit {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A submenu with no entries counts as not placed, so close_bar_menu takes it for closed.
bool first_entry_placed(AppProcess& app, std::size_t index) {
  const auto bar = menu_bar(app);
  const auto& entries = bar["items"][index]["submenu"]["items"];
  return entries.is_array() && !entries.empty() && entries[0].contains("x");
}

}  // namespace

json menu_bar(AppProcess& app) {
  return app.request({{"op", "menu_bar"}});
}

bool open_bar_menu(AppProcess& app, std::size_t index) {
  json title;
  if (!eventually(
          [&] {
            // Kept outside the lambda so that the click below uses the answer that passed the
            // poll.
            title = menu_bar(app)["items"][index];
            return title.contains("x");
          },
          30s)) {
    return false;
  }
  const auto xid = app.state()["xid"].get<std::uint64_t>();
  x11_focus(xid);
  // Aims at the title's middle: x 40 and width 60 click at 70.
  x11_click(xid, title["x"].get<int>() + title["width"].get<int>() / 2,
            title["y"].get<int>() + title["height"].get<int>() / 2);
  return eventually([&] { return first_entry_placed(app, index); }, 20s);
}

bool close_bar_menu(AppProcess& app, std::size_t index) {
  x11_key("Escape");
  return eventually([&] { return !first_entry_placed(app, index); }, 20s);
}

std::vector<std::string> every_label(const json& shell) {
  std::vector<std::string> labels;
  for (const auto& item : shell.value("items", json::array())) {
    if (item.value("separator", false)) {
      labels.push_back("---");
      continue;
    }
    // File holding Open, a separator and Quit gives "File", "Open", "---", "Quit".
    labels.push_back(item.value("label", std::string()));
    if (item.contains("submenu")) {
      for (auto& label : every_label(item["submenu"])) labels.push_back(std::move(label));
    }
  }
  return labels;
}

}  // namespace velmora::testkit
