// The tray and the window's menu bar, described by the page as whole trees.

#include "apps/desktop/shell/facilities.hpp"
#include "apps/desktop/shell/shell_menus.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// Hands the page's tray and menu descriptions to the shell's menus object and turns its results
// into replies. Trees are passed on whole, with JSON null standing for a request that has none. On
// failure the page gets the error text; on success the menu operations answer null and the tray
// reports whether it existed.
json tree_arg(const json& args) {
  return args.is_object() && args.contains("tree") ? args["tree"] : json();
}

void set_tray_tree(GtkShell& shell, const json& args, PageReply reply) {
  auto existed = shell.menus().set_tray(string_arg(args, "id"), string_arg(args, "icon"),
                                        string_arg(args, "tooltip"), tree_arg(args));
  if (!existed) return reply(fail(std::move(existed).error()));
  // The test above asks only whether the call succeeded; *existed is the value it returned, so a
  // false there is still a success.
  reply(json{{"existed", *existed}});
}

void set_menu_tree(GtkShell& shell, const json& args, PageReply reply) {
  auto set = shell.menus().set_menu_bar(tree_arg(args));
  if (!set) return reply(fail(std::move(set).error()));
  reply(json(nullptr));
}

void set_menu_theme(GtkShell& shell, const json& args, PageReply reply) {
  auto set = shell.menus().set_theme(string_arg(args, "theme"));
  if (!set) return reply(fail(std::move(set).error()));
  reply(json(nullptr));
}

}  // namespace

void add_menu_facilities(FacilityTable& table) {
  table.emplace("tray:set_tree", set_tray_tree);
  table.emplace("tray:host_present", [](GtkShell& shell, const json&, PageReply reply) {
    reply(json(shell.menus().host_present()));
  });
  table.emplace("menu:set_tree", set_menu_tree);
  table.emplace("menu:set_theme", set_menu_theme);
}

}  // namespace velmora
