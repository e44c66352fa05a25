/*
 * Plays the panel's side of a tray icon with blocking D-Bus calls, starting from an address that
 * the watcher stub recorded. Menu work takes two steps before anything is clicked: the icon's Menu
 * property gives the menu's path, and the layout at that path gives ids and labels. Both are
 * fetched anew for each request, so no id is kept from an earlier menu. Failures come back as
 * empty results, with a reason where the caller passed a string for it.
 */
#include "tests/display/tray_item_client.hpp"

#include "tests/display/slowdown.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <thread>

namespace velmora::testkit {
namespace {

// Holds for each call singly and does not grow with the slowdown. A menu click makes three calls,
// so it can wait up to 30 seconds.
constexpr int call_timeout_ms = 10000;

struct Entry {
  int id = 0;
  std::string label;
};

// unique_ptr skips its deleter for null, so a failed call can be wrapped like any answer.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The caller owns the returned reference and must drop it; the connection itself is shared within
// the process.
GDBusConnection* session_bus(std::string* error) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr && error != nullptr) *error = failure->message;
  g_clear_error(&failure);
  return bus;
}

// Takes over `parameters`, which callers pass floating: the D-Bus call consumes them, and the
// early return has to sink and release them itself or they would leak. Null means failure. A reply
// without values is still a non-null empty tuple, which is why callers can test for success with
// null alone.
Variant call(const StatusNotifierItemAddress& item, const char* path, const char* interface,
             const char* method, GVariant* parameters, std::string* error) {
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* failure = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, item.bus_name.c_str(), path, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &failure);
  if (answer == nullptr && error != nullptr) *error = std::string(method) + ": " + failure->message;
  g_clear_error(&failure);
  g_object_unref(bus);
  return Variant(answer);
}

// The object path of the icon's menu (its "Menu" property).
std::optional<std::string> menu_path(const StatusNotifierItemAddress& item, std::string* error) {
  const Variant answer =
      call(item, item.object_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), error);
  if (!answer) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(answer.get(), "(v)", &inner);
  // "(v)" handed out a new reference to the unwrapped value, owned from here on.
  const Variant value(inner);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    if (error != nullptr) *error = "the Menu property is not an object path";
    return std::nullopt;
  }
  return std::string(g_variant_get_string(value.get(), nullptr));
}

// The top level of the menu's layout: (u(ia{sv}av)).
std::optional<std::vector<Entry>> menu_entries(const StatusNotifierItemAddress& item,
                                               const std::string& path, std::string* error) {
  // An empty name list asks for all properties. Parent 0 is the menu's root, and depth 1 brings
  // its direct children without their submenus.
  const char* no_properties[] = {nullptr};
  const Variant answer = call(item, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, 1, no_properties), error);
  if (!answer) return std::nullopt;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(answer.get(), "(u@(ia{sv}av))", &revision, &root);
  const Variant layout(root);
  // Index 2 of (ia{sv}av) is the list of children, after the id and the properties.
  GVariant* children_value = g_variant_get_child_value(layout.get(), 2);
  const Variant children(children_value);
  std::vector<Entry> entries;
  const gsize count = g_variant_n_children(children.get());
  for (gsize i = 0; i < count; ++i) {
    const Variant boxed(g_variant_get_child_value(children.get(), i));
    // Children sit in an "av", so each one is wrapped in a variant that has to be opened before
    // its fields can be read.
    const Variant child(g_variant_get_variant(boxed.get()));
    Entry entry;
    GVariant* properties = nullptr;
    g_variant_get(child.get(), "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const Variant owned(properties);
    const gchar* label = nullptr;
    // "&s" borrows the text from the dictionary, so it is copied while `owned` still holds that.
    // An entry without a label keeps "".
    if (g_variant_lookup(owned.get(), "label", "&s", &label)) entry.label = label;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::optional<StatusNotifierItemAddress> wait_for_tray_item(
    const StatusNotifierWatcherStub& watcher, std::size_t registered_before,
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + generous(limit);
  for (;;) {
    const auto items = watcher.items();
    // With registered_before at 1, a list of one item keeps the wait going, and the second
    // registration ends it. The list is read before the deadline is checked, so even a zero limit
    // gets one look.
    if (items.size() > registered_before) return items.back();
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> tray_menu_labels(const StatusNotifierItemAddress& item) {
  std::vector<std::string> labels;
  const auto path = menu_path(item, nullptr);
  if (!path) return labels;
  if (const auto entries = menu_entries(item, *path, nullptr)) {
    for (const auto& entry : *entries) labels.push_back(entry.label);
  }
  return labels;
}

bool click_tray_menu_item(const StatusNotifierItemAddress& item, const std::string& label,
                          std::string* error) {
  const auto path = menu_path(item, error);
  if (!path) return false;
  const auto entries = menu_entries(item, *path, error);
  if (!entries) return false;
  for (const auto& entry : *entries) {
    // The whole label must match exactly, and the first match is the one clicked.
    if (entry.label != label) continue;
    // What a panel sends when the user picks the entry.
    return call(item, path->c_str(), "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u),
                error) != nullptr;
  }
  if (error != nullptr) *error = "the tray menu has no entry \"" + label + "\"";
  return false;
}

bool middle_click_tray_icon(const StatusNotifierItemAddress& item, std::string* error) {
  // Goes to the icon's own object, so no menu is read. True means that the program replied without
  // an error, not that its action has finished.
  return call(item, item.object_path.c_str(), "org.kde.StatusNotifierItem", "SecondaryActivate",
              g_variant_new("(ii)", 0, 0), error) != nullptr;
}

}  // namespace velmora::testkit
