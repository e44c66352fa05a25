/*
 * Finds the session-bus connections that belong to a process, asks each for the menu at a path
 * built from the tray id, and turns the first answer into nested JSON. Calls block, for at most
 * five seconds each, and a failed one gives a null Variant, so a missing bus, process or menu ends
 * as no value, without a reason.
 */
#include "tests/display/dbusmenu_reader.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

namespace velmora::testkit {
namespace {

using nlohmann::json;

struct VariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

// The call takes over the floating reference of `arguments`, so callers pass a fresh g_variant_new
// and never free it.
Variant call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
             const char* method, GVariant* arguments) {
  return Variant(g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

// The unique names on the bus that belong to process `pid`.
std::vector<std::string> names_of(GDBusConnection* bus, pid_t pid) {
  std::vector<std::string> found;
  const auto names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "ListNames", nullptr);
  if (!names) return found;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) {
    // ListNames also gives well-known names; skipping them keeps a connection from being found
    // twice.
    if (name[0] != ':') continue;
    const auto owner_pid =
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    guint32 value = 0;
    if (owner_pid) g_variant_get(owner_pid.get(), "(u)", &value);
    // A connection may close between the two calls; its null answer then counts as no match.
    if (owner_pid && static_cast<pid_t>(value) == pid) found.emplace_back(name);
  }
  g_variant_iter_free(iter);
  return found;
}

// One node of a GetLayout answer, (ia{sv}av).
json entry(GVariant* node) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  // The menu protocol leaves out properties that have their default value, so an entry sent
  // without "enabled" or "visible" is both.
  json value = {{"label", ""}, {"enabled", true}, {"separator", false}, {"visible", true}};
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) value["label"] = text;
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) value["enabled"] = flag != FALSE;
  if (g_variant_lookup(properties, "visible", "b", &flag)) value["visible"] = flag != FALSE;
  if (g_variant_lookup(properties, "type", "&s", &text)) {
    value["separator"] = g_strcmp0(text, "separator") == 0;
  }
  json inner = json::array();
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
    // Each child comes boxed in a variant of its own and is unwrapped before the recursion; both
    // references are dropped here.
    GVariant* child = g_variant_get_variant(boxed);
    inner.push_back(entry(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  value["children"] = std::move(inner);
  g_variant_unref(properties);
  g_variant_unref(children);
  return value;
}

}  // namespace

std::optional<json> read_tray_menu(pid_t pid, const std::string& tray_id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  // The indicator library names its objects after the id with every
  // character that may not stand in an object path replaced by "_".
  std::string clean = tray_id;
  // For example, "my-app.1" becomes "my_app_1".
  for (char& c : clean) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  const std::string path = "/org/ayatana/NotificationItem/" + clean + "/Menu";
  std::optional<json> menu;
  for (const auto& name : names_of(bus, pid)) {
    // Parent 0 is the root, depth -1 the whole tree, and the empty list asks for all properties.
    const auto layout = call(bus, name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    // A process may hold several connections; one that does not export this menu fails the call,
    // and the next is tried.
    if (!layout) continue;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(layout.get(), "(u@(ia{sv}av))", &revision, &root);
    // The root itself is dropped. A menu without entries gives an empty array, which differs from
    // no value.
    menu = entry(root)["children"];
    g_variant_unref(root);
    break;
  }
  g_object_unref(bus);
  return menu;
}

}  // namespace velmora::testkit
