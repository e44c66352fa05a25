#pragma once

// A menu as the page describes it: one declarative tree per menu (the
// tray's, the window's menu bar). Read and checked here, without GTK, so
// that a bad tree is refused before the shell touches the menu it shows.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/result.hpp"

namespace velmora {

enum class MenuDirection { ltr, rtl };

// The shell's own items. Services, Hide, HideOthers and ShowAll have no
// counterpart on Linux and are dropped before a menu is built.
enum class PredefinedMenuItem {
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
  close_window,
  quit,
  services,
  hide,
  hide_others,
  show_all,
};

enum class MenuNodeKind { item, submenu, predefined };

struct MenuNode {
  MenuNodeKind kind = MenuNodeKind::item;
  std::string id;    // items and submenus
  std::string text;  // shown literally: no mnemonics, no markup
  std::optional<std::string> accelerator;
  bool enabled = true;
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;
  std::vector<MenuNode> items;  // submenus
};

struct MenuTree {
  MenuDirection direction = MenuDirection::ltr;
  std::vector<MenuNode> items;
};

// Reads {dir, items}. Unknown kinds or predefined names, a missing or
// duplicate id, a wrong type: refused with a text that names the fault.
Result<MenuTree, std::string> parse_menu_tree(const nlohmann::json& value);

// The tree as it is built on Linux: the items without a counterpart are
// left out, and the separators that leaves repeated, leading or trailing
// (in any submenu) are collapsed.
MenuTree linux_menu_tree(MenuTree tree);

// The English label of a predefined item, for one that brings no text.
std::string predefined_menu_label(PredefinedMenuItem item);

}  // namespace velmora
