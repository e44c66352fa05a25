// Application information, paths, events, the URL opener, process control
// and the clipboard.

#include "apps/desktop/shell/facilities.hpp"

#include "apps/desktop/config/url_opener_rule.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// Registers the page's interest in an event with the shell. The script has stored its handler
// before this request is sent, so the reply only confirms it.
void listen(GtkShell& shell, const json& args, PageReply reply) {
  shell.page_listens(string_arg(args, "event"), true);
  reply(json(nullptr));
}

void unlisten(GtkShell& shell, const json& args, PageReply reply) {
  shell.page_listens(string_arg(args, "event"), false);
  reply(json(nullptr));
}

void emit(GtkShell& shell, const json& args, PageReply reply) {
  // The contains() test is needed because [] on a constant object must not be given a missing key.
  // Without a payload the event carries null.
  const json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
  auto emitted = shell.emit_to_page(string_arg(args, "event"), payload);
  reply(emitted ? Result<json, std::string>(json(nullptr)) : fail(std::move(emitted).error()));
}

void open_url(GtkShell&, const json& args, PageReply reply) {
  const std::string url = string_arg(args, "url");
  // The rule is asked before anything is launched; a refusal goes back to the page as the error
  // text.
  if (auto allowed = check_url_opener_target(url); !allowed) {
    return reply(fail(std::move(allowed).error()));
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied before g_error_free() releases the error that owns it.
    std::string text = error != nullptr ? error->message : "cannot open the address";
    if (error != nullptr) g_error_free(error);
    return reply(fail(std::move(text)));
  }
  reply(json(nullptr));
}

void exit_process(GtkShell& shell, const json& args, PageReply) {
  // A missing code, or one that is not an integer, such as "1" or 1.5, exits with 0.
  const int code = args.is_object() && args.contains("code") && args["code"].is_number_integer()
                       ? args["code"].get<int>()
                       : 0;
  shell.quit(code);
}

void restart_process(GtkShell& shell, const json&, PageReply) {
  shell.relaunch();
}

// GTK delivers the text later through a plain C callback that cannot capture, so the reply is
// moved to the heap and travels as the data pointer.
void read_clipboard(GtkShell&, const json&, PageReply reply) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes back ownership of the heap copy, so it is freed once the answer has gone out. Null
        // means the clipboard holds no text and is answered with an empty string.
        std::unique_ptr<PageReply> answer(static_cast<PageReply*>(data));
        (*answer)(json(text != nullptr ? text : ""));
      },
      new PageReply(std::move(reply)));
}

void write_clipboard(GtkShell&, const json& args, PageReply reply) {
  const std::string text = string_arg(args, "text");
  // GTK makes its own copy of the text, so the local string may end with this call.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                         static_cast<gint>(text.size()));
  reply(json(nullptr));
}

}  // namespace

// Binds the page's operation names to the functions above; those that only read a value are
// written in place. emplace() keeps an existing entry, so if a name is added twice the first one
// stays.
void add_app_facilities(FacilityTable& table) {
  table.emplace("app:version", [](GtkShell& shell, const json&, PageReply reply) {
    reply(json(shell.config().version));
  });
  table.emplace("app:name", [](GtkShell& shell, const json&, PageReply reply) {
    reply(json(shell.config().product_name));
  });
  table.emplace("app:identifier", [](GtkShell& shell, const json&, PageReply reply) {
    reply(json(shell.config().identifier));
  });
  table.emplace("path:home_dir",
                [](GtkShell&, const json&, PageReply reply) { reply(json(g_get_home_dir())); });
  table.emplace("event:listen", listen);
  table.emplace("event:unlisten", unlisten);
  table.emplace("event:emit", emit);
  table.emplace("opener:open_url", open_url);
  table.emplace("process:exit", exit_process);
  table.emplace("process:restart", restart_process);
  table.emplace("clipboard:read_text", read_clipboard);
  table.emplace("clipboard:write_text", write_clipboard);
}

}  // namespace velmora
