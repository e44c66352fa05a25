// Preloaded into the program by a display check. The first proxy asked for
// the status-notifier watcher is never made and its callback never runs:
// what the indicator library does when it sees the watcher's name before
// its own session-bus connection has arrived (a busy machine's start).
// Every other proxy is made as usual. The path in VELMORA_LOST_PROXY_MARK,
// when set, is created once the proxy was lost, so that the check knows the
// fault really happened.

#include <dlfcn.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ProxyNew = void (*)(GDBusConnection*, GDBusProxyFlags, GDBusInterfaceInfo*, const gchar*,
                          const gchar*, const gchar*, GCancellable*, GAsyncReadyCallback, gpointer);

std::atomic<bool> lost{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) void g_dbus_proxy_new(
    GDBusConnection* connection, GDBusProxyFlags flags, GDBusInterfaceInfo* info, const gchar* name,
    const gchar* object_path, const gchar* interface_name, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer user_data) {
  static const auto real = reinterpret_cast<ProxyNew>(dlsym(RTLD_NEXT, "g_dbus_proxy_new"));
  if (interface_name != nullptr &&
      std::strcmp(interface_name, "org.kde.StatusNotifierWatcher") == 0 && !lost.exchange(true)) {
    if (const char* mark = std::getenv("VELMORA_LOST_PROXY_MARK")) {
      if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
    }
    return;
  }
  real(connection, flags, info, name, object_path, interface_name, cancellable, callback,
       user_data);
}
