/*
 * Walks a window's GTK widget tree down to its first menu bar and turns that bar into JSON. Menu
 * shells and items are described by two functions that call each other, so nested submenus become
 * nested objects of the same shape. One window widget is passed down the whole recursion, as the
 * origin for item positions. Nothing is kept between calls, and the code exists only in builds
 * that define VELMORA_TEST_HOOKS.
 */
#include "apps/desktop/shell/test_menu_dump.hpp"

#ifdef VELMORA_TEST_HOOKS

#include <string>

namespace velmora {
namespace {

using nlohmann::json;

const char* direction_name(GtkWidget* widget) {
  return gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL ? "rtl" : "ltr";
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // GTK hands over a new list whose widgets still belong to the container, so only the list is
  // freed. The search goes depth first and stops at the first bar.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_menu_bar(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

json accelerator_label(guint key, GdkModifierType modifiers) {
  gchar* text = gtk_accelerator_get_label(key, modifiers);
  // The JSON value copies the text, so GTK's string can be freed before returning.
  json shown = text;
  g_free(text);
  return shown;
}

// The accelerator an item's label shows beside its text: one set on the
// label itself, or one bound through the window's accelerator group.
json accelerator_text(GtkWidget* item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &modifiers);
    // Key 0 means the label has no accelerator of its own, and the search goes on to the closures.
    if (key != 0) return accelerator_label(key, modifiers);
  }
  // Stays JSON null when no closure leads to a visible accelerator; the first visible one ends the
  // loop.
  json shown = nullptr;
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* entry = closures; entry != nullptr && shown.is_null(); entry = entry->next) {
    auto* closure = static_cast<GClosure*>(entry->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    if (group == nullptr) continue;
    // The group is searched for this very closure, compared by pointer; the lambda captures
    // nothing because GTK takes a plain function pointer and passes the closure as data.
    const GtkAccelKey* key = gtk_accel_group_find(
        group,
        [](GtkAccelKey*, GClosure* candidate, gpointer data) -> gboolean {
          return candidate == data ? TRUE : FALSE;
        },
        closure);
    if (key != nullptr && (key->accel_flags & GTK_ACCEL_VISIBLE) != 0) {
      shown = accelerator_label(key->accel_key, key->accel_mods);
    }
  }
  g_list_free(closures);
  return shown;
}

json describe_shell(GtkWidget* shell, GtkWidget* window);

json describe_item(GtkWidget* item, GtkWidget* window) {
  // A separator carries this one key, so a reader must test for it before looking up a label.
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return {{"separator", true}};
  const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  json value = {{"label", label != nullptr ? label : ""},
                {"sensitive", gtk_widget_get_sensitive(item) != FALSE},
                {"accelerator", accelerator_text(item)}};
  GtkAllocation allocation;
  gtk_widget_get_allocation(item, &allocation);
  // A new item is mapped before its first layout, at GTK's placeholder
  // allocation (-1, -1, 1 x 1): it has no place yet, and none is told.
  const bool laid_out = allocation.x >= 0 && allocation.y >= 0 && allocation.width > 1;
  if (gtk_widget_get_mapped(item) && laid_out) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(item, window, 0, 0, &x, &y);
    value["x"] = x;
    value["y"] = y;
    value["width"] = allocation.width;
    value["height"] = allocation.height;
  }
  // Described whether the submenu is open or not: items that are not mapped just lack x, y, width
  // and height.
  if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
    value["submenu"] = describe_shell(submenu, window);
  }
  return value;
}

json describe_shell(GtkWidget* shell, GtkWidget* window) {
  json items = json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child != nullptr; child = child->next) {
    // Separators are menu items too, so they pass this test and keep their place in the array.
    if (GTK_IS_MENU_ITEM(child->data))
      items.push_back(describe_item(GTK_WIDGET(child->data), window));
  }
  g_list_free(children);
  return {{"dir", direction_name(shell)}, {"items", std::move(items)}};
}

}  // namespace

json describe_menu_bar(GtkWindow* window) {
  GtkWidget* bar = window != nullptr ? find_menu_bar(GTK_WIDGET(window)) : nullptr;
  if (bar == nullptr) return {{"found", false}};
  json value = describe_shell(bar, GTK_WIDGET(window));
  value["found"] = true;
  gboolean dark = FALSE;
  // GTK writes a whole gboolean, which is an int, so the target must not be a C++ bool; the
  // nullptr ends the argument list.
  g_object_get(gtk_widget_get_settings(bar), "gtk-application-prefer-dark-theme", &dark, nullptr);
  value["dark"] = dark != FALSE;
  return value;
}

}  // namespace velmora

#endif
