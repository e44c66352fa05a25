#pragma once

// What the window's menu bar shows, as JSON, for the display tests (builds
// with tests only): each item's label as drawn, its accelerator text,
// sensitivity and place in the window (once laid out), and the text
// direction of the bar and of every submenu; whether GTK draws it dark.

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

namespace velmora {

// {"found": false} when the window has no menu bar yet.
nlohmann::json describe_menu_bar(GtkWindow* window);

}  // namespace velmora
