#pragma once

// The page's accelerator notation ("CmdOrCtrl+Shift+N") in GTK's form
// ("<Primary><Shift>n"), and which accelerators the menu bar may bind.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Modifiers come out in one fixed order (Primary, Control, Shift, Alt,
// Super), the key in GTK's key name ("," becomes "comma", letters lower
// case). Nothing for a notation without a key or with an unknown part.
std::optional<std::string> gtk_accelerator(std::string_view notation);

// A live GTK accelerator fires before the web view sees the key, so the
// menu bar binds only keys the page leaves alone (Ctrl+B, Ctrl+E, Ctrl+I,
// Ctrl+Q, Ctrl+Shift+N); the others are shown as text only.
bool menu_binds_accelerator(std::string_view notation);

}  // namespace velmora
