#pragma once

// The menus the page describes as trees: the window's menu bar and the
// tray icons (AppIndicator), plus the live watch of a status-notifier host
// on the session bus. GTK thread only, except `host_present`.

#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/host/menu_tree.hpp"
#include "types/result.hpp"

namespace velmora {

class GtkShell;

class ShellMenus {
 public:
  ShellMenus(GtkShell& shell, GtkWindow* window, GtkBox* column);
  ~ShellMenus();
  ShellMenus(const ShellMenus&) = delete;
  ShellMenus& operator=(const ShellMenus&) = delete;

  // Replaces the menu bar; a bad tree is refused and the old bar kept.
  Status<std::string> set_menu_bar(const nlohmann::json& tree);
  // The menus' look for the page's theme setting: "light", "dark", or
  // "system" for the desktop's own preference. Any other text is refused.
  Status<std::string> set_theme(const std::string& theme);
  // Creates the tray `id` or finds the one that exists (a reload of the
  // page), and sets its icon, tooltip and menu. Answers whether it existed.
  Result<bool, std::string> set_tray(const std::string& id, const std::string& icon_base64,
                                     const std::string& tooltip, const nlohmann::json& tree);
  // Whether a status-notifier host is registered now; any thread.
  bool host_present() const { return host_present_.load(); }

 private:
  struct Tray {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    // What the page last gave, to build the indicator again.
    std::string icon_base64;
    std::string tooltip;
    nlohmann::json tree;
    int rebuilds = 0;
  };

  GtkWidget* build_menu(const std::vector<MenuNode>& nodes, const char* menu_name, bool bar,
                        GtkWidget** show_window_item);
  GtkWidget* build_item(const MenuNode& node, const char* menu_name, GtkWidget** show_window_item);
  GtkWidget* build_predefined(const MenuNode& node, const char* menu_name);
  void watch_host();
  void read_host_state();
  // The indicator library asks the status-notifier watcher for a proxy only
  // when it first sees the watcher's name, through a bus connection it gets
  // by a second, separate request. On a busy machine the name can arrive
  // first: the proxy is never made, and the icon never reaches the panel
  // while the watcher stays. A while after an indicator is made or the
  // watcher appears, an indicator still without its watcher is made again.
  void check_trays_later();
  void rebuild_stuck_trays();

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);

  GtkShell& shell_;
  GtkWindow* window_;
  GtkBox* column_;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  std::map<std::string, Tray> trays_;
  // The toolkit's dark preference as the desktop set it, before the page
  // asked for a theme of its own.
  bool desktop_prefers_dark_ = false;

  guint tray_check_ = 0;
  guint watch_id_ = 0;
  GDBusConnection* watcher_bus_ = nullptr;
  guint host_signal_ = 0;
  std::atomic<bool> host_present_{false};
};

}  // namespace velmora
