// Window and web-view operations of the page.

#include "apps/desktop/shell/facilities.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// Carries out the page's window and web-view requests. Handlers made by window_request go through
// the shell's carry_out and pass its error on; the others mostly call GTK or WebKit directly and
// answer null or the state they read. Closing can take two steps: the shell asks the page first if
// it listens for that, and the page's answer, matched by id, lets the close go on or prevents it.
Facility window_request(WindowRequest request) {
  return [request](GtkShell& shell, const json&, PageReply reply) {
    auto done = shell.carry_out(request);
    reply(done ? Result<json, std::string>(json(nullptr)) : fail(std::move(done).error()));
  };
}

void start_dragging(GtkShell& shell, const json&, PageReply reply) {
  GtkWindow* window = shell.window();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  // The page sends no coordinates, so the drag starts from the pointer's present place on the
  // screen.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary button, whose release ends the move.
  gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  reply(json(nullptr));
}

// The state is asked of GTK each time, so a maximize done through the window manager is undone
// here as well.
void toggle_maximize(GtkShell& shell, const json&, PageReply reply) {
  GtkWindow* window = shell.window();
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  reply(json(nullptr));
}

void minimize(GtkShell& shell, const json&, PageReply reply) {
  gtk_window_iconify(shell.window());
  reply(json(nullptr));
}

void close(GtkShell& shell, const json&, PageReply reply) {
  // Replied first, because request_close quits at once when the page does not listen for close
  // requests.
  reply(json(nullptr));
  shell.request_close();
}

void close_requested_answer(GtkShell& shell, const json& args, PageReply reply) {
  // A missing or malformed id becomes 0. The shell ignores an id other than the pending one, so a
  // late answer to an earlier request changes nothing: with 3 pending, an answer for 2 is dropped.
  const auto id = args.is_object() && args.contains("id") && args["id"].is_number_unsigned()
                      ? args["id"].get<std::uint64_t>()
                      : 0;
  // The reply goes out before the answer takes effect, since an answer that does not prevent the
  // close makes the shell quit.
  reply(json(nullptr));
  shell.answer_close_request(id, bool_arg(args, "prevent"));
}

// GTK 3 has no badge on the launcher: accepted, nothing shown.
void accept_badge(GtkShell&, const json&, PageReply reply) {
  reply(json(nullptr));
}

void is_minimized(GtkShell& shell, const json&, PageReply reply) {
  // Read from the flag that the shell's window-state handler keeps up to date.
  reply(json(shell.window_state().iconified));
}

void is_maximized(GtkShell& shell, const json&, PageReply reply) {
  // GTK's gboolean is an int; the comparison makes the answer a JSON true or false instead of a
  // number.
  reply(json(gtk_window_is_maximized(shell.window()) != FALSE));
}

void is_visible(GtkShell& shell, const json&, PageReply reply) {
  reply(json(gtk_widget_get_visible(GTK_WIDGET(shell.window())) != FALSE));
}

void is_focused(GtkShell& shell, const json&, PageReply reply) {
  reply(json(gtk_window_is_active(shell.window()) != FALSE));
}

void title(GtkShell& shell, const json&, PageReply reply) {
  const char* text = gtk_window_get_title(shell.window());
  // GTK returns null for a window whose title was never set; the page then gets an empty string.
  reply(json(text != nullptr ? text : ""));
}

void toggle_devtools(GtkShell& shell, const json&, PageReply reply) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(shell.view());
  // The inspector has a web view of its own only while it is open, so null here means it must be
  // shown.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  reply(json(nullptr));
}

}  // namespace

// handle_page_request looks names up here after its permission check, and answers that a command
// is not supported when the name has no entry.
void add_window_facilities(FacilityTable& table) {
  table.emplace("window:show", window_request(WindowRequest::show));
  table.emplace("window:unminimize", window_request(WindowRequest::unminimize));
  table.emplace("window:set_focus", window_request(WindowRequest::set_focus));
  table.emplace("window:hide", window_request(WindowRequest::hide));
  table.emplace("window:minimize", minimize);
  table.emplace("window:close", close);
  table.emplace("window:close_requested_answer", close_requested_answer);
  table.emplace("window:start_dragging", start_dragging);
  table.emplace("window:toggle_maximize", toggle_maximize);
  table.emplace("window:set_badge_count", accept_badge);
  table.emplace("window:set_badge_label", accept_badge);
  table.emplace("window:is_minimized", is_minimized);
  table.emplace("window:is_maximized", is_maximized);
  table.emplace("window:is_visible", is_visible);
  table.emplace("window:is_focused", is_focused);
  table.emplace("window:title", title);
  table.emplace("webview:toggle_devtools", toggle_devtools);
}

}  // namespace velmora
