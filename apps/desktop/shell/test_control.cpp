// The display tests' hook into a running program: a Unix socket named by
// VELMORA_TEST_CONTROL that answers JSON lines (the window's state, a page
// script's result, a burst of events from several threads). Compiled only
// into builds with tests, and silent unless the variable is set.

#include "apps/desktop/shell/gtk_shell.hpp"

#ifdef VELMORA_TEST_HOOKS

#include <gio/gunixsocketaddress.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/shell/test_menu_dump.hpp"
#include "apps/desktop/state/app_state.hpp"
#include "types/json_reader.hpp"
#include "types/uuid.hpp"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include <gdk/gdkx.h>

namespace velmora {
namespace {

using nlohmann::json;

struct Connection {
  std::shared_ptr<GtkShell> shell;
  GSocketConnection* socket;
  GDataInputStream* input;
};

void read_next(Connection* connection);

void answer(Connection* connection, const json& value) {
  const std::string line = json_text(value) + "\n";
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection->socket));
  g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

json window_state(GtkShell& shell) {
  const WindowState& state = shell.window_state();
  json value = {
      {"mapped", state.mapped},
      {"iconified", state.iconified},
      {"present_count", state.present_count},
      {"last_present_startup_id",
       state.last_present_startup_id ? json(*state.last_present_startup_id) : json(nullptr)}};
  GtkWindow* window = shell.window();
  value["visible"] = window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window));
  GdkWindow* native = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  value["xid"] = native != nullptr && GDK_IS_X11_WINDOW(native)
                     ? json(static_cast<std::uint64_t>(gdk_x11_window_get_xid(native)))
                     : json(nullptr);
  // Where the page starts inside the window (below the menu bar), for
  // clicks aimed at page elements.
  int view_x = 0;
  int view_y = 0;
  if (window != nullptr && shell.view() != nullptr) {
    gtk_widget_translate_coordinates(GTK_WIDGET(shell.view()), GTK_WIDGET(window), 0, 0, &view_x,
                                     &view_y);
  }
  value["view_x"] = view_x;
  value["view_y"] = view_y;
  const char* uri = shell.view() != nullptr ? webkit_web_view_get_uri(shell.view()) : nullptr;
  value["uri"] = uri != nullptr ? json(uri) : json(nullptr);
  value["pid"] = static_cast<std::int64_t>(getpid());
  return value;
}

// Emits `count` events from each of `threads` threads, payload {thread, seq}.
void burst(Connection* connection, const json& request) {
  const std::string event = request.value("event", std::string("test-burst"));
  const int threads = request.value("threads", 4);
  const int count = request.value("count", 250);
  std::thread([connection, event, threads, count] {
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t) {
      emitters.emplace_back([connection, event, t, count] {
        for (int seq = 0; seq < count; ++seq) {
          (void)connection->shell->emit_to_page(event, {{"thread", t}, {"seq", seq}});
        }
      });
    }
    for (auto& emitter : emitters) emitter.join();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Connection*>(data);
          answer(c, {{"ok", true}});
          read_next(c);
          return G_SOURCE_REMOVE;
        },
        connection, nullptr);
  }).detach();
}

// Starts a download through the engine, as the page's commands will.
void add_download(Connection* connection, const json& request) {
  auto state = connection->shell->app_state();
  if (!state || !state->core) {
    answer(connection, {{"ok", false}, {"error", "no engine"}});
    return read_next(connection);
  }
  const std::string url = request.value("url", std::string());
  const std::string destination = request.value("destination", std::string());
  std::thread([connection, state, url, destination] {
    auto added =
        state->core->add_download(url, destination, nil_uuid(), std::nullopt, std::nullopt, true);
    auto* reply =
        new json(added ? json{{"ok", true}, {"id", uuid_text(added->id)}}
                       : json{{"ok", false}, {"error", core_error_message(added.error())}});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<Connection*, json*>*>(data);
          answer(pair->first, *pair->second);
          read_next(pair->first);
          delete pair->second;
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<Connection*, json*>(connection, reply), nullptr);
  }).detach();
}

// Saves what the X server shows where the window is (menu bar and page,
// and any popup menu over them) as a PNG at `path`, for people to look at.
// Read from the root window: a popup is a window of its own, and what the
// main window holds under it is undefined.
json snapshot(GtkShell& shell, const std::string& path) {
  GtkWindow* window = shell.window();
  GdkWindow* native = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (path.empty() || native == nullptr || !gdk_window_is_viewable(native)) {
    return {{"ok", false}, {"error", "no visible window or no path"}};
  }
  int x = 0;
  int y = 0;
  gdk_window_get_origin(native, &x, &y);
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(native),
                                 gdk_window_get_height(native));
  if (pixels == nullptr) return {{"ok", false}, {"error", "the window could not be read"}};
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixels);
  if (!saved) {
    json failure = {{"ok", false}, {"error", error != nullptr ? error->message : "not saved"}};
    if (error != nullptr) g_error_free(error);
    return failure;
  }
  return {{"ok", true}};
}

// A snapshot or a reading of the menu bar waits until every shown window of
// ours (a popup menu that has just opened included) has been laid out and
// painted once more, or a second at most: a bar the page has just rebuilt
// has no place in the window before its first layout.
struct PendingPaint {
  Connection* connection;
  std::function<json()> read;
  std::vector<std::pair<GdkFrameClock*, gulong>> waits;
  int remaining = 0;
  guint timeout = 0;
  bool done = false;
};

void finish_paint(PendingPaint* pending) {
  if (pending->done) return;
  pending->done = true;
  for (auto& [clock, handler] : pending->waits) {
    g_signal_handler_disconnect(clock, handler);
    g_object_unref(clock);
  }
  pending->waits.clear();
  if (pending->timeout != 0) g_source_remove(pending->timeout);
  // Once the paint has reached the X server.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingPaint*>(data);
        gdk_display_sync(gdk_display_get_default());
        answer(p->connection, p->read());
        read_next(p->connection);
        delete p;
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

void answer_when_painted(Connection* connection, std::function<json()> read) {
  auto* pending = new PendingPaint{connection, std::move(read), {}};
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
    GtkWidget* widget = GTK_WIDGET(entry->data);
    GdkFrameClock* clock =
        gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
    if (clock == nullptr) continue;
    gtk_widget_queue_draw(widget);
    ++pending->remaining;
    const gulong handler =
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                           auto* p = static_cast<PendingPaint*>(data);
                           if (--p->remaining <= 0) finish_paint(p);
                         }),
                         pending);
    pending->waits.emplace_back(GDK_FRAME_CLOCK(g_object_ref(clock)), handler);
  }
  g_list_free(toplevels);
  if (pending->remaining == 0) return finish_paint(pending);
  pending->timeout = g_timeout_add(
      1000,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingPaint*>(data);
        p->timeout = 0;
        finish_paint(p);
        return G_SOURCE_REMOVE;
      },
      pending);
}

void handle(Connection* connection, const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  const std::string op = request.is_object() ? request.value("op", std::string()) : "";
  if (op == "state") {
    answer(connection, window_state(*connection->shell));
  } else if (op == "eval") {
    connection->shell->evaluate_for_test(request.value("body", std::string()), [connection](
                                                                                   Result<
                                                                                       std::string,
                                                                                       std::string>
                                                                                       result) {
      if (result) {
        answer(connection, {{"ok", true}, {"value", json::parse(result.value(), nullptr, false)}});
      } else {
        answer(connection, {{"ok", false}, {"error", result.error()}});
      }
      read_next(connection);
    });
    return;
  } else if (op == "snapshot") {
    answer_when_painted(connection,
                        [shell = connection->shell, path = request.value("path", std::string())] {
                          return snapshot(*shell, path);
                        });
    return;
  } else if (op == "menu_bar") {
    answer_when_painted(connection,
                        [shell = connection->shell] { return describe_menu_bar(shell->window()); });
    return;
  } else if (op == "burst") {
    burst(connection, request);
    return;
  } else if (op == "add_download") {
    add_download(connection, request);
    return;
  } else {
    answer(connection, {{"ok", false}, {"error", "unknown op"}});
  }
  read_next(connection);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  gsize length = 0;
  gchar* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  if (line == nullptr) {
    g_object_unref(connection->input);
    g_object_unref(connection->socket);
    delete connection;
    return;
  }
  const std::string text(line, length);
  g_free(line);
  handle(connection, text);
}

void read_next(Connection* connection) {
  g_data_input_stream_read_line_async(connection->input, G_PRIORITY_DEFAULT, nullptr, on_line,
                                      connection);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
  auto& shell = *static_cast<std::shared_ptr<GtkShell>*>(data);
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(socket));
  auto* connection = new Connection{shell, G_SOCKET_CONNECTION(g_object_ref(socket)),
                                    g_data_input_stream_new(input)};
  read_next(connection);
  return TRUE;
}

}  // namespace

void start_test_control(const std::shared_ptr<GtkShell>& shell) {
  const char* path = std::getenv("VELMORA_TEST_CONTROL");
  if (path == nullptr || *path == '\0') return;
  // A relaunched program finds the socket of its previous run.
  ::unlink(path);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "test control: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming),
                   new std::shared_ptr<GtkShell>(shell));
  g_socket_service_start(service);
}

}  // namespace velmora

#else

namespace velmora {

void start_test_control(const std::shared_ptr<GtkShell>&) {}

}  // namespace velmora

#endif
