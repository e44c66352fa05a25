/*
 * Checks the page's JSON menu depth first and builds typed nodes from it, stopping at the first
 * fault and handing its text up unchanged. A description of the current place travels down with
 * the recursion so that a message can say where the fault lies. Dropping what Linux lacks is a
 * separate pass over an already parsed tree, so faults in those items are still reported by the
 * parse.
 */
#include "apps/desktop/host/menu_tree.hpp"

#include <array>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velmora {
namespace {

using nlohmann::json;

constexpr std::array<std::pair<std::string_view, PredefinedMenuItem>, 16> predefined_names{{
    {"Separator", PredefinedMenuItem::separator},
    {"Undo", PredefinedMenuItem::undo},
    {"Redo", PredefinedMenuItem::redo},
    {"Cut", PredefinedMenuItem::cut},
    {"Copy", PredefinedMenuItem::copy},
    {"Paste", PredefinedMenuItem::paste},
    {"SelectAll", PredefinedMenuItem::select_all},
    {"Fullscreen", PredefinedMenuItem::fullscreen},
    {"Minimize", PredefinedMenuItem::minimize},
    {"Maximize", PredefinedMenuItem::maximize},
    {"CloseWindow", PredefinedMenuItem::close_window},
    {"Quit", PredefinedMenuItem::quit},
    {"Services", PredefinedMenuItem::services},
    {"Hide", PredefinedMenuItem::hide},
    {"HideOthers", PredefinedMenuItem::hide_others},
    {"ShowAll", PredefinedMenuItem::show_all},
}};

// Remembers the ids met so far in one tree. Each parse makes a fresh reader, so an id must be
// unique across all submenus of a tree but may recur in another tree.
class TreeReader {
 public:
  // Recurses through node() for submenus. An empty list is accepted. The place grows by index, so
  // the third top entry is reported as items[2].
  Result<std::vector<MenuNode>, std::string> nodes(const json& items, const std::string& where) {
    if (!items.is_array()) return fail(fmt::format("menu tree: {} must be a list", where));
    std::vector<MenuNode> read;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto node = this->node(items[i], fmt::format("{}[{}]", where, i));
      if (!node) return fail(std::move(node).error());
      read.push_back(std::move(node).value());
    }
    return read;
  }

 private:
  Result<MenuNode, std::string> node(const json& value, const std::string& where) {
    if (!value.is_object()) return fail(fmt::format("menu tree: {} is not an object", where));
    const auto kind = text(value, "kind");
    if (!kind) return fail(fmt::format("menu tree: {} has no kind", where));
    MenuNode node;
    if (*kind == "predefined") {
      node.kind = MenuNodeKind::predefined;
      const auto name = text(value, "item");
      const auto* found = name ? find_predefined(*name) : nullptr;
      if (found == nullptr) {
        return fail(fmt::format("menu tree: {} names no known predefined item", where));
      }
      node.predefined = *found;
      // The label is optional here: without one the text stays empty. Predefined items take no id
      // and never enter ids_.
      if (auto label = text(value, "text")) node.text = *label;
      return node;
    }
    if (*kind != "item" && *kind != "submenu") {
      return fail(fmt::format("menu tree: {} has the unknown kind \"{}\"", where, *kind));
    }
    node.kind = *kind == "item" ? MenuNodeKind::item : MenuNodeKind::submenu;
    const auto id = text(value, "id");
    if (!id || id->empty()) return fail(fmt::format("menu tree: {} has no id", where));
    // The id is registered before the children are read, so a submenu's own entries cannot reuse
    // it either.
    if (!ids_.insert(*id).second) {
      return fail(fmt::format("menu tree: the id \"{}\" is used twice", *id));
    }
    node.id = *id;
    const auto label = text(value, "text");
    if (!label) return fail(fmt::format("menu tree: \"{}\" has no text", *id));
    node.text = *label;
    // Absent and null both leave the default, true. The type is tested first because get<bool>()
    // throws on any other type.
    if (value.contains("enabled") && !value["enabled"].is_null()) {
      if (!value["enabled"].is_boolean()) {
        return fail(fmt::format("menu tree: \"{}\" has an enabled flag that is no boolean", *id));
      }
      node.enabled = value["enabled"].get<bool>();
    }
    if (node.kind == MenuNodeKind::item) {
      // Stored as the page wrote it; whether it converts to a GTK accelerator is not checked here.
      if (value.contains("accelerator") && !value["accelerator"].is_null()) {
        if (!value["accelerator"].is_string()) {
          return fail(fmt::format("menu tree: \"{}\" has an accelerator that is no text", *id));
        }
        node.accelerator = value["accelerator"].get<std::string>();
      }
      return node;
    }
    if (!value.contains("items")) return fail(fmt::format("menu tree: \"{}\" has no items", *id));
    // The place restarts at this submenu's id, so a fault is located from the nearest submenu,
    // however deep it is nested.
    auto children = nodes(value["items"], fmt::format("\"{}\".items", *id));
    if (!children) return fail(std::move(children).error());
    node.items = std::move(children).value();
    return node;
  }

  // A missing key and a value that is no string look the same to the caller. The value must be an
  // object, which node() has checked.
  static std::optional<std::string> text(const json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }

  // The pointer leads into the constant table, so it outlives the reader; null means an unknown
  // name.
  static const PredefinedMenuItem* find_predefined(const std::string& name) {
    for (const auto& [known, item] : predefined_names) {
      if (known == name) return &item;
    }
    return nullptr;
  }

  std::set<std::string> ids_;
};

bool linux_has(const MenuNode& node) {
  if (node.kind != MenuNodeKind::predefined) return true;
  switch (node.predefined) {
    case PredefinedMenuItem::services:
    case PredefinedMenuItem::hide:
    case PredefinedMenuItem::hide_others:
    case PredefinedMenuItem::show_all:
      return false;
    default:
      return true;
  }
}

// The kind must be tested too: ordinary items and submenus carry the default predefined value,
// which is separator.
bool is_separator(const MenuNode& node) {
  return node.kind == MenuNodeKind::predefined && node.predefined == PredefinedMenuItem::separator;
}

// Copy, Separator, Services, Separator, Quit, Separator becomes Copy, Separator, Quit: with
// Services gone the second separator meets the first and is skipped, and the last one is popped at
// the end.
std::vector<MenuNode> linux_nodes(std::vector<MenuNode> nodes) {
  std::vector<MenuNode> kept;
  for (auto& node : nodes) {
    if (!linux_has(node)) continue;
    if (is_separator(node) && (kept.empty() || is_separator(kept.back()))) continue;
    // A submenu that loses all its entries is still kept, empty.
    if (node.kind == MenuNodeKind::submenu) node.items = linux_nodes(std::move(node.items));
    kept.push_back(std::move(node));
  }
  // One pop is enough, since the loop never keeps two separators in a row.
  if (!kept.empty() && is_separator(kept.back())) kept.pop_back();
  return kept;
}

}  // namespace

Result<MenuTree, std::string> parse_menu_tree(const json& value) {
  if (!value.is_object()) return fail(std::string("menu tree: not an object"));
  MenuTree tree;
  const auto dir = value.find("dir");
  if (dir != value.end() && !dir->is_null()) {
    // A dir that is not a string equals neither text and is refused as well.
    if (*dir == "rtl") {
      tree.direction = MenuDirection::rtl;
    } else if (*dir != "ltr") {
      return fail(std::string("menu tree: dir must be \"ltr\" or \"rtl\""));
    }
  }
  if (!value.contains("items")) return fail(std::string("menu tree: no items"));
  auto items = TreeReader().nodes(value["items"], "items");
  if (!items) return fail(std::move(items).error());
  tree.items = std::move(items).value();
  return tree;
}

MenuTree linux_menu_tree(MenuTree tree) {
  tree.items = linux_nodes(std::move(tree.items));
  return tree;
}

std::string predefined_menu_label(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::undo:
      return "Undo";
    case PredefinedMenuItem::redo:
      return "Redo";
    case PredefinedMenuItem::cut:
      return "Cut";
    case PredefinedMenuItem::copy:
      return "Copy";
    case PredefinedMenuItem::paste:
      return "Paste";
    case PredefinedMenuItem::select_all:
      return "Select All";
    case PredefinedMenuItem::fullscreen:
      return "Toggle Full Screen";
    case PredefinedMenuItem::minimize:
      return "Minimize";
    case PredefinedMenuItem::maximize:
      return "Maximize";
    case PredefinedMenuItem::close_window:
      return "Close Window";
    case PredefinedMenuItem::quit:
      return "Quit";
    default:
      // Separators and the items dropped on Linux have no label.
      return {};
  }
}

}  // namespace velmora
