#include "tests/display/status_notifier_stub.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::testkit {
namespace {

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
  bool host_registered = false;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::atomic<bool> owned{false};
  guint owner_id = 0;
  guint object_id = 0;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
};

StatusNotifierWatcherStub::StatusNotifierWatcherStub(bool host_registered)
    : state_(std::make_unique<State>()) {
  state_->host_registered = host_registered;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  State* state = state_.get();
  state_->thread = std::thread([state] {
    g_main_context_push_thread_default(state->context);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
           GError**, gpointer data) -> GVariant* {
          const auto* s = static_cast<State*>(data);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
            return g_variant_new_boolean(s->host_registered);
          }
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    state->owner_id = g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, gpointer data) {
          auto* s = static_cast<State*>(data);
          s->bus = G_DBUS_CONNECTION(g_object_ref(bus));
          s->object_id = g_dbus_connection_register_object(
              bus, "/StatusNotifierWatcher", s->node->interfaces[0], &vtable, s, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<State*>(data)->owned = true;
        },
        nullptr, state, nullptr);
    g_main_loop_run(state->loop);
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
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
  g_dbus_node_info_unref(state_->node);
}

bool StatusNotifierWatcherStub::wait_owned() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state_->owned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return state_->owned;
}

}  // namespace velmora::testkit
