/*
 * Owns the watcher's name on the session bus and answers for it from a thread that runs a private
 * GLib main loop. Registrations arrive on that thread and go into a list, which tests read as
 * copies from their own thread; the list is behind a mutex, the flags and the question counter are
 * atomic. The constructor returns before the name is owned, so call wait_owned before relying on
 * the watcher. Destruction stops the loop, and the thread then takes its object and name off the
 * bus before it ends.
 */
#include "tests/display/status_notifier_stub.hpp"

#include "tests/display/slowdown.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velmora::testkit {
namespace {

constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

constexpr const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

struct StatusNotifierWatcherStub::State {
  std::atomic<bool> host_registered{false};
  std::atomic<int> host_questions{0};
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::atomic<bool> owned{false};
  guint owner_id = 0;
  guint object_id = 0;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  mutable std::mutex mutex;
  std::vector<StatusNotifierItemAddress> items;

  // The service argument is either an object path (the caller's bus name
  // then names the item) or a bus name (the item sits at the usual path).
  void add_item(const char* sender, const char* service) {
    StatusNotifierItemAddress item;
    // With sender ":1.42", the service "/org/example/Item" gives {":1.42", "/org/example/Item"},
    // while "org.example.Tray" gives {"org.example.Tray", "/StatusNotifierItem"}.
    if (service != nullptr && service[0] == '/') {
      item = {sender != nullptr ? sender : "", service};
    } else {
      item = {service != nullptr ? service : "", "/StatusNotifierItem"};
    }
    std::lock_guard lock(mutex);
    items.push_back(std::move(item));
  }

  GVariant* item_names() const {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(mutex);
    for (const auto& item : items) {
      // Name and path are joined without a separator, as the path brings its own slash:
      // ":1.42/StatusNotifierItem".
      g_variant_builder_add(&names, "s", (item.bus_name + item.object_path).c_str());
    }
    return g_variant_builder_end(&names);
  }
};

StatusNotifierWatcherStub::StatusNotifierWatcherStub(bool host_registered)
    : state_(std::make_unique<State>()) {
  state_->host_registered = host_registered;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // The thread and its callbacks hold this raw pointer; it stays valid because the destructor
  // joins the thread before state_ is released.
  State* state = state_.get();
  state_->thread = std::thread([state] {
    // GDBus delivers callbacks to the context that is the thread's default when a name is
    // requested or an object registered. Without this push they would go to the global context,
    // which this loop does not run.
    g_main_context_push_thread_default(state->context);
    // Static, so that the bus callback below can use it without a capture; a lambda with captures
    // would not convert to a C function pointer.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
           gpointer data) {
          auto* s = static_cast<State*>(data);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            s->add_item(sender, service);
            g_dbus_connection_emit_signal(bus, nullptr, watcher_path, watcher_interface,
                                          "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", service), nullptr);
          }
          // Every declared method ends here with an empty reply. An item is listed before its
          // caller hears back, and RegisterStatusNotifierHost is accepted without changing
          // host_registered.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
           GError**, gpointer data) -> GVariant* {
          auto* s = static_cast<State*>(data);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
            // Counted before the answer is sent. A GetAll counts too, since GDBus reads each
            // property through this callback.
            ++s->host_questions;
            return g_variant_new_boolean(s->host_registered.load());
          }
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // Only RegisteredStatusNotifierItems is left, as GDBus turns away properties that the
          // introspection data does not declare.
          return s->item_names();
        },
        nullptr,
        {}};
    state->owner_id = g_bus_own_name(
        G_BUS_TYPE_SESSION, watcher_interface, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, gpointer data) {
          auto* s = static_cast<State*>(data);
          // This callback runs before the name is requested, so whoever sees the name appear finds
          // the object already there. The extra reference serves register_host and the teardown
          // after the loop.
          s->bus = G_DBUS_CONNECTION(g_object_ref(bus));
          s->object_id = g_dbus_connection_register_object(
              bus, watcher_path, s->node->interfaces[0], &vtable, s, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<State*>(data)->owned = true;
        },
        nullptr, state, nullptr);
    g_main_loop_run(state->loop);
    // Still null when no bus connection was made.
    if (state->bus != nullptr) {
      if (state->object_id != 0) g_dbus_connection_unregister_object(state->bus, state->object_id);
      g_object_unref(state->bus);
    }
    g_bus_unown_name(state->owner_id);
    // Let the release reach the bus before the context goes.
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
  });
}

StatusNotifierWatcherStub::~StatusNotifierWatcherStub() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  // Freed only after the join, because the thread uses the loop, the context and the node until
  // its end.
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
  g_dbus_node_info_unref(state_->node);
}

bool StatusNotifierWatcherStub::wait_owned() {
  const auto deadline = std::chrono::steady_clock::now() + generous(std::chrono::seconds(10));
  while (!state_->owned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return state_->owned;
}

void StatusNotifierWatcherStub::register_host() {
  // Set before the signal goes out, so that a program which asks in response to it already reads
  // true.
  state_->host_registered = true;
  // Emitted from the stub's own thread, where the bus name is served.
  g_main_context_invoke(
      state_->context,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        if (s->bus != nullptr) {
          g_dbus_connection_emit_signal(s->bus, nullptr, watcher_path, watcher_interface,
                                        "StatusNotifierHostRegistered", nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      state_.get());
}

int StatusNotifierWatcherStub::host_questions() const {
  return state_->host_questions.load();
}

std::vector<StatusNotifierItemAddress> StatusNotifierWatcherStub::items() const {
  // The copy is made under the lock, so the caller can walk it while further items register.
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

}  // namespace velmora::testkit
