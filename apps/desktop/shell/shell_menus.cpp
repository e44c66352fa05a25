/*
 * Builds GTK menus from the page's JSON trees, for the window's menu bar and for the tray icons,
 * and follows on the session bus whether something can show those icons. A tree is parsed, adapted
 * for Linux and turned into widgets recursively; a click then either sends an event to the page or
 * acts directly on the window or web view. The menu bar and its accelerator group are replaced
 * together. Each tray keeps the page's last input, so that a delayed check can build an indicator
 * again when it has not connected. Bus callbacks and the timer run on the main loop and share the
 * watcher connection and the timer id.
 */
#include "apps/desktop/shell/shell_menus.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "apps/desktop/host/menu_accelerator.hpp"
#include "apps/desktop/shell/gtk_shell.hpp"

namespace velmora {
namespace {

// The same text serves twice in `read_host_state`: as the bus name to call and as the interface
// whose property is read.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// Holds copies of the strings, because the tree an item was built from is gone by the time it is
// clicked. The signal connection owns the object and deletes it when the item's handler goes.
struct Activation {
  GtkShell* shell;
  std::string menu;
  std::string id;
};

// The view is the one the shell had when the item was built. `command` points at a WebKit string
// constant, so it needs no copy.
struct EditingCommand {
  WebKitWebView* view;
  const char* command;
};

using WindowAction = void (*)(GtkShell&);
using WindowCall = std::pair<GtkShell*, WindowAction>;

void on_editing_activate(GtkMenuItem*, gpointer data) {
  const auto* editing = static_cast<EditingCommand*>(data);
  webkit_web_view_execute_editing_command(editing->view, editing->command);
}

void on_window_activate(GtkMenuItem*, gpointer data) {
  const auto* call = static_cast<WindowCall*>(data);
  call->second(*call->first);
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<Activation*>(data);
  (void)activation->shell->emit_to_page("menu-activated",
                                        {{"menu", activation->menu}, {"id", activation->id}});
}

// Shows `accelerator` beside the label; binds it only when `group` is given.
void attach_accelerator(GtkWidget* item, const std::string& gtk_form, GtkAccelGroup* group) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(gtk_form.c_str(), &key, &modifiers);
  // The parser reports text it cannot read as key 0; the item then stays usable, only without a
  // shortcut.
  if (key == 0) return;
  if (group != nullptr) {
    // With GTK_ACCEL_VISIBLE the item's label shows the bound key by itself, so the label needs no
    // further setting.
    gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
    return;
  }
  // Display only: the window does not catch the key, which goes on to whatever has the focus.
  // GTK's labelled menu items carry an accel label as their child; an item with another child is
  // left as it is.
  if (auto* label = gtk_bin_get_child(GTK_BIN(item));
      label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }
}

// With XDG_RUNTIME_DIR at /run/user/1000 this gives /run/user/1000/velmora; an unset or empty
// variable falls back to the user's cache folder.
std::filesystem::path tray_icon_folder() {
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    return std::filesystem::path(runtime) / "velmora";
  }
  return std::filesystem::path(g_get_user_cache_dir()) / "com.velmora.downloader" / "tray";
}

bool decodes_as_png(const std::string& bytes) {
  if (bytes.empty()) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return false;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes. Both results count: the write reports bytes that are no PNG, the close an image that
  // ends too early.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so it is only tested here and goes with it.
  const bool decoded = written && closed && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
  g_object_unref(loader);
  return decoded;
}

}  // namespace

// The dark preference is read here because `set_theme` later overwrites the same GTK setting;
// after that the desktop's own value could not be told from the page's. The property is a
// gboolean, wider than a bool, so it is read into a variable of that type first.
ShellMenus::ShellMenus(GtkShell& shell, GtkWindow* window, GtkBox* column)
    : shell_(shell), window_(window), column_(column) {
  gboolean prefers_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark,
               nullptr);
  desktop_prefers_dark_ = prefers_dark != FALSE;
  watch_host();
}

// The timer, the name watch and the signal subscription all hand `this` to their callbacks, so
// they are removed before the members go. The tray menus are released here because `set_tray`
// holds a reference of its own to each; the menu bar belongs to the column.
ShellMenus::~ShellMenus() {
  if (tray_check_ != 0) g_source_remove(tray_check_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (watcher_bus_ != nullptr) {
    if (host_signal_ != 0) g_dbus_connection_signal_unsubscribe(watcher_bus_, host_signal_);
    g_object_unref(watcher_bus_);
  }
  for (auto& [id, tray] : trays_) {
    if (tray.indicator != nullptr) g_object_unref(tray.indicator);
    if (tray.menu != nullptr) g_object_unref(tray.menu);
  }
}

// ---- Menus from trees ------------------------------------------------------------

GtkWidget* ShellMenus::build_menu(const std::vector<MenuNode>& nodes, const char* menu_name,
                                  bool bar, GtkWidget** show_window_item) {
  // The result has a floating reference that its user takes over: the column for the bar, the
  // parent item for a submenu, `set_tray` for a tray menu. An item that comes back null is left
  // out and the rest of the menu is still built.
  GtkWidget* menu = bar ? gtk_menu_bar_new() : gtk_menu_new();
  for (const auto& node : nodes) {
    if (GtkWidget* item = build_item(node, menu_name, show_window_item)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
  }
  return menu;
}

GtkWidget* ShellMenus::build_item(const MenuNode& node, const char* menu_name,
                                  GtkWidget** show_window_item) {
  if (node.kind == MenuNodeKind::predefined) return build_predefined(node, menu_name);
  // Plain labels: "_" is no mnemonic and markup is shown as written.
  GtkWidget* item = gtk_menu_item_new_with_label(node.text.c_str());
  gtk_widget_set_sensitive(item, node.enabled ? TRUE : FALSE);
  // A submenu's item only opens its children, so it returns before an event or an accelerator is
  // attached. `show_window_item` is passed down, so the item is found at any depth.
  if (node.kind == MenuNodeKind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                              build_menu(node.items, menu_name, false, show_window_item));
    return item;
  }
  // The closure's destroy notifier frees the Activation together with the handler, so destroying
  // the menu is enough to release it.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate), new Activation{&shell_, menu_name, node.id},
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  if (node.accelerator) {
    if (const auto gtk_form = gtk_accelerator(*node.accelerator)) {
      // Only the menu bar binds keys. The same accelerator in a tray menu is shown but not bound,
      // so one key press cannot reach two items. The group must exist before the items are built.
      const bool bind = accelerators_ != nullptr && std::string_view(menu_name) == "app" &&
                        menu_binds_accelerator(*node.accelerator);
      attach_accelerator(item, *gtk_form, bind ? accelerators_ : nullptr);
    }
  }
  // Null for the menu bar, which has no use for the item; if the id occurs more than once, the
  // last one built wins.
  if (show_window_item != nullptr && node.id == "show-window") *show_window_item = item;
  return item;
}

// Builds the items whose action the shell carries out itself. They send no "menu-activated" event
// from here; a text given by the page replaces the standard label.
GtkWidget* ShellMenus::build_predefined(const MenuNode& node, const char* menu_name) {
  if (node.predefined == PredefinedMenuItem::separator) return gtk_separator_menu_item_new();
  const std::string text = node.text.empty() ? predefined_menu_label(node.predefined) : node.text;
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  // The shortcut is passed without a group, so it is only shown: Ctrl+C, for instance, still goes
  // to the focused widget and is not taken by the menu.
  const auto editing = [&](const char* command, const char* shown) {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_editing_activate),
        new EditingCommand{shell_.view(), command},
        [](gpointer data, GClosure*) { delete static_cast<EditingCommand*>(data); },
        GConnectFlags{});
    attach_accelerator(item, shown, nullptr);
  };
  // `act` is a plain function pointer, so the lambdas given below can capture nothing; they get
  // the shell as their argument when the item is clicked.
  const auto window_action = [&](WindowAction act) {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_window_activate), new WindowCall(&shell_, act),
        [](gpointer data, GClosure*) { delete static_cast<WindowCall*>(data); }, GConnectFlags{});
  };
  switch (node.predefined) {
    case PredefinedMenuItem::undo:
      editing(WEBKIT_EDITING_COMMAND_UNDO, "<Primary>z");
      break;
    case PredefinedMenuItem::redo:
      editing(WEBKIT_EDITING_COMMAND_REDO, "<Primary><Shift>z");
      break;
    case PredefinedMenuItem::cut:
      editing(WEBKIT_EDITING_COMMAND_CUT, "<Primary>x");
      break;
    case PredefinedMenuItem::copy:
      editing(WEBKIT_EDITING_COMMAND_COPY, "<Primary>c");
      break;
    case PredefinedMenuItem::paste:
      editing(WEBKIT_EDITING_COMMAND_PASTE, "<Primary>v");
      break;
    case PredefinedMenuItem::select_all:
      editing(WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Primary>a");
      break;
    case PredefinedMenuItem::fullscreen:
      window_action([](GtkShell& shell) {
        // The state is read at each click, so the item toggles correctly even if the window
        // manager changed it meanwhile. A window not yet realized has no surface and counts as not
        // fullscreen.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(shell.window()));
        const bool full = surface != nullptr &&
                          (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (full) {
          gtk_window_unfullscreen(shell.window());
        } else {
          gtk_window_fullscreen(shell.window());
        }
      });
      break;
    case PredefinedMenuItem::minimize:
      window_action([](GtkShell& shell) { gtk_window_iconify(shell.window()); });
      break;
    case PredefinedMenuItem::maximize:
      window_action([](GtkShell& shell) {
        if (gtk_window_is_maximized(shell.window())) {
          gtk_window_unmaximize(shell.window());
        } else {
          gtk_window_maximize(shell.window());
        }
      });
      break;
    case PredefinedMenuItem::close_window:
      // The same request as the title-bar button: the page decides.
      window_action([](GtkShell& shell) { shell.request_close(); });
      break;
    case PredefinedMenuItem::quit:
      window_action([](GtkShell& shell) { shell.quit(0); });
      // The window's Ctrl+Q is the menu bar's Quit; the tray's Quit only shows it.
      attach_accelerator(item, "<Primary>q",
                         std::string_view(menu_name) == "app" ? accelerators_ : nullptr);
      break;
    // Kinds without a case above get no item: `build_menu` skips the null.
    default:
      gtk_widget_destroy(item);
      return nullptr;
  }
  return item;
}

Status<std::string> ShellMenus::set_menu_bar(const nlohmann::json& value) {
  auto parsed = parse_menu_tree(value);
  // Parsing comes before any change, which is what keeps the old bar when the tree is bad.
  if (!parsed) return fail(std::move(parsed).error());
  const MenuTree tree = linux_menu_tree(std::move(parsed).value());

  // The default direction is process-wide: it reaches every widget without a direction of its own,
  // tray menus included. It is set before the new bar is built.
  gtk_widget_set_default_direction(tree.direction == MenuDirection::rtl ? GTK_TEXT_DIR_RTL
                                                                        : GTK_TEXT_DIR_LTR);
  // The old bar's accelerator labels still watch closures of the old group:
  // the bar goes first, or its disposal reaches into a freed group.
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_bar_ = nullptr;
  if (accelerators_ != nullptr) {
    gtk_window_remove_accel_group(window_, accelerators_);
    // Gives up the reference from gtk_accel_group_new; the window dropped its own when the group
    // was removed.
    g_object_unref(accelerators_);
  }
  // A fresh group on each call lets no shortcut of the old bar linger. It must be in place before
  // `build_menu`, which reads `accelerators_` while making the items.
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accelerators_);
  menu_bar_ = build_menu(tree.items, "app", true, nullptr);
  gtk_box_pack_start(column_, menu_bar_, FALSE, FALSE, 0);
  // Packing puts the bar after the column's present children; moving it to position 0 brings it to
  // the top.
  gtk_box_reorder_child(column_, menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
  return Unit{};
}

// The preference is the whole program's: the menu bar, its menus and the
// tray's menus all follow it. WebKit reads it too, as the system's colour
// scheme; hence "system" restores the desktop's value rather than keeping
// whatever the page asked for last.
Status<std::string> ShellMenus::set_theme(const std::string& theme) {
  if (theme != "light" && theme != "dark" && theme != "system") {
    return fail(fmt::format("menu: unknown theme \"{}\"", theme));
  }
  // On a dark desktop "system" gives true and "light" false; on a light one "system" gives false
  // and "dark" true.
  const bool dark = theme == "dark" || (theme == "system" && desktop_prefers_dark_);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
  return Unit{};
}

// ---- Tray --------------------------------------------------------------------------

Result<bool, std::string> ShellMenus::set_tray(const std::string& id,
                                               const std::string& icon_base64,
                                               const std::string& tooltip,
                                               const nlohmann::json& value) {
  // Everything that can be refused, from the id to the writing of the icon, is done before
  // `trays_` is touched, so a failure leaves an existing tray with its old icon and menu.
  if (id.empty()) return fail(std::string("tray: no id"));
  auto parsed = parse_menu_tree(value);
  if (!parsed) return fail(std::move(parsed).error());
  const MenuTree tree = linux_menu_tree(std::move(parsed).value());

  gsize length = 0;
  guchar* decoded = g_base64_decode(icon_base64.c_str(), &length);
  // Base64 decoding reports no error, so the PNG check below also catches bad base64. The length
  // is passed because PNG data holds zero bytes.
  const std::string png(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  if (!decodes_as_png(png)) return fail(std::string("tray: the icon is not a PNG image"));

  // Indicators take icons by name from a folder, so the PNG goes to a file
  // named after its content (a changed icon gets a new name the host reloads).
  const auto folder = tray_icon_folder();
  std::error_code error;
  // The error is not looked at here: without the folder, the write below fails and is reported.
  std::filesystem::create_directories(folder, error);
  // The hash is padded to 16 hex digits: id "main" with hash 0x2a gives "main-000000000000002a".
  // The same picture keeps its name and just has its file written again.
  const std::string icon_name = fmt::format("{}-{:016x}", id, std::hash<std::string>{}(png));
  {
    std::ofstream out(folder / (icon_name + ".png"), std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Flushing brings out a write error, such as a full disk, while it can still be answered; the
    // block then closes the file before the indicator is told its name.
    if (!out.flush())
      return fail(fmt::format("tray: cannot write the icon into {}", folder.string()));
  }

  // Asked first, because the lookup on the next line creates a missing entry.
  const bool existed = trays_.count(id) != 0;
  Tray& tray = trays_[id];
  tray.icon_base64 = icon_base64;
  tray.tooltip = tooltip;
  // Kept as the page sent it, not as the Linux tree, since a rebuild passes it through this method
  // and its parsing again.
  tray.tree = value;
  // Null for a new id and for a tray whose indicator `rebuild_stuck_trays` has just taken down;
  // only a newly made indicator needs the delayed check.
  if (tray.indicator == nullptr) {
    check_trays_later();
    tray.indicator = app_indicator_new_with_path(
        id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  } else {
    app_indicator_set_icon_theme_path(tray.indicator, folder.c_str());
  }
  app_indicator_set_icon_full(tray.indicator, icon_name.c_str(), tooltip.c_str());
  // Indicators show no tooltip; the title carries its text.
  app_indicator_set_title(tray.indicator, tooltip.c_str());

  // Stays null when the tree has no "show-window" item; a middle click then has no target.
  GtkWidget* show_window = nullptr;
  GtkWidget* menu = build_menu(tree.items, "tray", false, &show_window);
  // Ours as well as the indicator's: the indicator drops its reference to
  // a menu when it is given the next one, and the old menu was gone before
  // our destroy reached it (a GTK critical at every rebuild of the tray).
  g_object_ref_sink(menu);
  gtk_widget_show_all(menu);
  // The indicator looks up its middle-click item's parent when it gets a
  // menu: the old menu's item must not be that item any more.
  app_indicator_set_secondary_activate_target(tray.indicator, nullptr);
  app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
  // A middle click activates the "show-window" item, as AppIndicator has
  // no left-click event (a left click opens the menu).
  app_indicator_set_secondary_activate_target(tray.indicator, show_window);
  // The old menu goes only now, when the indicator already has the new one and no longer points at
  // the old middle-click item. Destroying it takes the widgets apart; the unref gives back our own
  // reference.
  if (tray.menu != nullptr) {
    gtk_widget_destroy(tray.menu);
    g_object_unref(tray.menu);
  }
  tray.menu = menu;
  // A new indicator starts passive, which hosts may hide; this makes it show.
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return existed;
}

// All trays share one timer, and each call starts it anew: calls at 0 s and 3 s lead to a single
// check at 8 s, so the latest indicator gets its full time to connect.
void ShellMenus::check_trays_later() {
  if (tray_check_ != 0) g_source_remove(tray_check_);
  tray_check_ = g_timeout_add_seconds(
      5,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellMenus*>(data);
        // Cleared before the rebuild, which may come back to `check_trays_later` through
        // `set_tray`. With the old id still set, that would remove the source now running; cleared
        // afterwards, the id of the new timer would be lost.
        self->tray_check_ = 0;
        self->rebuild_stuck_trays();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellMenus::rebuild_stuck_trays() {
  // Without a watcher no indicator can be connected; it connects by itself
  // once one appears.
  if (watcher_bus_ == nullptr) return;
  for (auto& [id, tray] : trays_) {
    // The count is never reset, so a tray is rebuilt three times at most in its life. A null
    // indicator here means an earlier rebuild failed; it stays so until the page sets that tray
    // again.
    if (tray.indicator == nullptr || tray.rebuilds >= 3) continue;
    gboolean connected = FALSE;
    g_object_get(tray.indicator, "connected", &connected, nullptr);
    if (connected) continue;
    ++tray.rebuilds;
    // The stuck indicator holds a reference of its own that nothing gives
    // back; only a dispose takes its item off the bus, so that the new one
    // can take the same path.
    g_object_run_dispose(G_OBJECT(tray.indicator));
    g_object_unref(tray.indicator);
    // Null sends `set_tray` down its creating path, which also schedules the next check. The old
    // menu stays in the entry until `set_tray` replaces it.
    tray.indicator = nullptr;
    // Copies, because `set_tray` assigns its arguments to these same fields. The id is already in
    // the map, so the call inserts nothing and the loop's iterator stays valid.
    const std::string icon = tray.icon_base64;
    const std::string tooltip = tray.tooltip;
    const nlohmann::json tree = tray.tree;
    if (auto rebuilt = set_tray(id, icon, tooltip, tree); !rebuilt) {
      std::fprintf(stderr, "Failed to rebuild the tray %s: %s\n", id.c_str(),
                   rebuilt.error().c_str());
    }
  }
}

// ---- Status-notifier host -------------------------------------------------------------

void ShellMenus::watch_host() {
  // GLib reports the present state too, not only changes: one of the two callbacks runs soon after
  // this, whether or not the watcher is already there.
  watch_id_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void ShellMenus::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                     gpointer data) {
  auto* self = static_cast<ShellMenus*>(data);
  // Drops what an earlier appearance left, so that only one subscription is live and no signal is
  // handled twice.
  if (self->watcher_bus_ != nullptr) {
    if (self->host_signal_ != 0) {
      g_dbus_connection_signal_unsubscribe(self->watcher_bus_, self->host_signal_);
    }
    g_object_unref(self->watcher_bus_);
  }
  // A reference of our own, as the connection is used after this callback: for later reads and for
  // unsubscribing.
  self->watcher_bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  // Any signal of the watcher (a host registered or gone, properties
  // changed) makes us read the state again.
  self->check_trays_later();
  // Bound to the owner's unique name, so a successor of this watcher needs a new subscription,
  // made when its appearance is reported. The null interface and member match any signal on the
  // path.
  self->host_signal_ = g_dbus_connection_signal_subscribe(
      bus, owner, nullptr, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer data) { static_cast<ShellMenus*>(data)->read_host_state(); },
      self, nullptr);
  // Signals tell only of later changes; the state at this moment has to be asked for.
  self->read_host_state();
}

// No watcher means no host, so the flag falls at once, without a query. The stored connection is
// used for the clean-up because GLib may pass null when the bus itself is lost.
void ShellMenus::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<ShellMenus*>(data);
  self->host_present_ = false;
  if (self->watcher_bus_ != nullptr) {
    if (self->host_signal_ != 0) {
      g_dbus_connection_signal_unsubscribe(self->watcher_bus_, self->host_signal_);
    }
    g_object_unref(self->watcher_bus_);
    self->watcher_bus_ = nullptr;
    self->host_signal_ = 0;
  }
}

void ShellMenus::read_host_state() {
  if (watcher_bus_ == nullptr) return;
  // Asynchronous, so a slow watcher does not hold up the GTK thread; after 2000 ms the call fails.
  g_dbus_connection_call(
      watcher_bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A timeout, an error reply or a value that is not a boolean all leave this false: a host
        // counts as present only on a clear yes.
        bool present = false;
        if (answer != nullptr) {
          GVariant* inner = nullptr;
          // The reply is a tuple around a variant; "(v)" unwraps both, and `inner` comes with a
          // reference that is released below.
          g_variant_get(answer, "(v)", &inner);
          present = inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) &&
                    g_variant_get_boolean(inner);
          if (inner != nullptr) g_variant_unref(inner);
          g_variant_unref(answer);
        }
        static_cast<ShellMenus*>(data)->host_present_ = present;
      },
      this);
}

}  // namespace velmora
