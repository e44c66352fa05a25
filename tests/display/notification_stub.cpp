/*
 * Answers desktop notification calls from a thread that runs its own GLib main context, so the
 * test's thread can block or sleep while calls are served. The constructor builds the context,
 * loop and interface description, then starts the thread, which claims the bus name and runs the
 * loop. Calls arrive there and are appended to a list under a mutex; the test's thread polls that
 * list and an atomic flag. The destructor stops the loop from within, joins the thread, and only
 * then frees what it used.
 */
#include "tests/display/notification_stub.hpp"

#include "tests/display/slowdown.hpp"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::testkit {
namespace {

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Copies one Notify call into a record. The `replaces` id, icon, actions and timeout are unpacked
// but not kept.
RecordedNotification recorded_from(GVariant* parameters, std::uint32_t id) {
  const gchar* app_name = nullptr;
  guint32 replaces = 0;
  const gchar* icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  GVariantIter* actions = nullptr;
  GVariantIter* hints = nullptr;
  gint32 timeout = 0;
  // The "&s" strings point into `parameters` and must not be freed; the array and the dictionary
  // come back as iterators that are freed below.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  RecordedNotification note{
      .id = id, .app_name = app_name, .summary = summary, .body = body, .hints = {}};
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // g_variant_iter_next hands over a new reference to each value, hence the unref at the end of
  // the loop body. A key sent twice keeps its last value.
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      note.hints[key] = g_variant_get_string(value, nullptr);
    } else {
      // Printed without type annotations: a byte hint of 2 is stored as "0x02".
      gchar* printed = g_variant_print(value, FALSE);
      note.hints[key] = printed;
      g_free(printed);
    }
    g_variant_unref(value);
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
  return note;
}

}  // namespace

struct NotificationServerStub::State {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  // Set on the loop's thread and read by the test's. No name-lost callback is given, so it stays
  // true once set.
  std::atomic<bool> owned{false};
  guint owner_id = 0;
  guint object_id = 0;
  // A reference of our own, taken when the bus is acquired; null if that never happened.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Guards `notifications` and `next_id`.
  mutable std::mutex mutex;
  std::vector<RecordedNotification> notifications;
  std::uint32_t next_id = 1;

  void on_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* caps[] = {"body", "body-markup", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", const_cast<gchar**>(caps)));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "velmora-test", "velmora", "1.0", "1.2"));
    } else if (g_strcmp0(method, "Notify") == 0) {
      // The record is stored before the reply goes out, so a caller that has its id can already be
      // found in notifications(). Ids start at 1, and a call that replaces an earlier notification
      // still gets a new id and a record of its own.
      std::uint32_t id = 0;
      {
        std::lock_guard lock(mutex);
        id = next_id++;
        notifications.push_back(recorded_from(parameters, id));
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
      // CloseNotification gets an empty reply; the record stays and no NotificationClosed signal
      // is sent.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void run() {
    // GDBus delivers callbacks to the context that is the thread's default when the name is
    // requested. Without this they would go to the global context, which this thread doesn't run.
    g_main_context_push_thread_default(context);
    // Static, so the callback below can use it without a capture; a lambda that captures can't
    // become a C function pointer.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation,
           gpointer data) { static_cast<State*>(data)->on_call(method, parameters, invocation); },
        nullptr,
        nullptr,
        {}};
    // The object is registered when the bus is acquired, before the name is, so a client that sees
    // the name finds the object behind it.
    owner_id = g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, gpointer data) {
          auto* s = static_cast<State*>(data);
          s->bus = G_DBUS_CONNECTION(g_object_ref(connection));
          s->object_id = g_dbus_connection_register_object(
              connection, "/org/freedesktop/Notifications", s->node->interfaces[0], &vtable, s,
              nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<State*>(data)->owned = true;
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop);
    if (bus != nullptr) {
      if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
      g_object_unref(bus);
    }
    g_bus_unown_name(owner_id);
    // Let the release reach the bus before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

NotificationServerStub::NotificationServerStub() : state_(std::make_unique<State>()) {
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // The thread gets a plain pointer: State outlives it because the destructor joins first.
  // Everything run() reads is set before this line.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

NotificationServerStub::~NotificationServerStub() {
  // Quitting from inside the loop: a quit sent before it runs would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop, nullptr);
  // If the loop isn't running yet, the source waits in the context and fires once it does.
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  // run() still uses the context while releasing the name, so nothing may be freed before this.
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
  g_dbus_node_info_unref(state_->node);
}

bool NotificationServerStub::wait_owned() {
  const auto deadline = std::chrono::steady_clock::now() + generous(std::chrono::seconds(10));
  while (!state_->owned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return state_->owned;
}

// Returns a copy, which the caller can walk while more calls arrive.
std::vector<RecordedNotification> NotificationServerStub::notifications() const {
  std::lock_guard lock(state_->mutex);
  return state_->notifications;
}

// Counts from the stub's start, not from this call: to wait for a second notification, pass 2. The
// list is looked at before the clock, so a count already reached succeeds even with a zero limit.
bool NotificationServerStub::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + generous(limit);
  while (notifications().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmora::testkit
