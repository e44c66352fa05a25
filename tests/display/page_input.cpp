#include "tests/display/page_input.hpp"

#include "tests/display/x11_input.hpp"

namespace velmora::testkit {
namespace {

bool focus_window(AppProcess& app) {
  const auto state = app.state();
  if (!state.is_object() || !state["xid"].is_number()) return false;
  x11_focus(state["xid"].get<std::uint64_t>());
  return true;
}

}  // namespace

std::optional<std::pair<int, int>> element_centre(AppProcess& app, const std::string& selector) {
  const auto state = app.state();
  if (!state.is_object() || !state["xid"].is_number()) return std::nullopt;
  const auto answer =
      app.eval("const all = [...document.querySelectorAll(" + nlohmann::json(selector).dump() +
               ")];"
               "const shown = all.find((e) => { const r = e.getBoundingClientRect();"
               "  return r.width > 0 && r.height > 0; });"
               "if (!shown) return null;"
               "shown.scrollIntoView({block: 'nearest', inline: 'nearest'});"
               "const r = shown.getBoundingClientRect();"
               "const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);"
               // A toast or an overlay above it would take the click.
               "const top = document.elementFromPoint(x, y);"
               "if (!top || !(shown === top || shown.contains(top))) return null;"
               "return [x, y];");
  if (!answer.is_object() || !answer["value"].is_array()) return std::nullopt;
  return std::pair{state.value("view_x", 0) + answer["value"][0].get<int>(),
                   state.value("view_y", 0) + answer["value"][1].get<int>()};
}

bool wait_takes_clicks(AppProcess& app, const std::string& elements) {
  const std::string still_settling =
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "await new Promise((r) => setTimeout(r, 0));"
      "return (" +
      elements + ").some((e) => e.hasAttribute('data-settling'));";
  return eventually(
      [&] {
        const auto answer = app.eval(still_settling);
        return answer.is_object() && answer.value("value", true) == false;
      },
      std::chrono::seconds(10));
}

bool click_element(AppProcess& app, const std::string& selector, unsigned button) {
  // A person aims at what stands still: an opening popover or dialog moves
  // its elements until its animation ends.
  app.settle();
  // A button that has just appeared or moved takes no click for a moment,
  // and shows it: a person clicks once it takes clicks.
  wait_takes_clicks(app, "[...document.querySelectorAll(" + nlohmann::json(selector).dump() + ")]");
  // A toast over it goes away after a while, as a person would wait.
  std::optional<std::pair<int, int>> centre;
  eventually([&] { return (centre = element_centre(app, selector)).has_value(); },
             std::chrono::seconds(15));
  if (!centre || !focus_window(app)) return false;
  x11_click(app.state()["xid"].get<std::uint64_t>(), centre->first, centre->second, button);
  return true;
}

bool press_keys(AppProcess& app, const std::string& chord) {
  return focus_window(app) && x11_key(chord);
}

bool type_text(AppProcess& app, const std::string& text) {
  // A dialog that is still opening may yet move the focus to its first field.
  app.settle();
  return focus_window(app) && x11_type(text);
}

}  // namespace velmora::testkit
