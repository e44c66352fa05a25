// Desktop notifications through libnotify. Permission is always granted;
// without a notification daemon nothing is shown and nothing fails.

#include "apps/desktop/shell/facilities.hpp"

#include <libnotify/notify.h>

namespace velmora {
namespace {

using nlohmann::json;

// Shows desktop notifications through libnotify and gives fixed answers to the permission
// requests. Sending one initialises the library if needed, asks the server's capabilities whether
// the body must be escaped, then shows and releases the notification. The page gets null whether
// or not showing it worked.
bool server_takes_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* item = caps; item != nullptr; item = item->next) {
    if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

void notify(GtkShell& shell, const json& args, PageReply reply) {
  // libnotify must be initialised before the calls below; the check keeps later notifications from
  // doing it again.
  if (!notify_is_initted()) notify_init(shell.config().product_name.c_str());
  const std::string title = string_arg(args, "title");
  std::string body = string_arg(args, "body");
  // Bodies are plain text: a server that reads markup gets it escaped.
  if (!body.empty() && server_takes_markup()) {
    // Otherwise a body such as "a < b" could be read as the start of a tag. The -1 means the text
    // runs to its terminating null.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  NotifyNotification* notification = notify_notification_new(
      title.c_str(), body.empty() ? nullptr : body.c_str(), shell.config().identifier.c_str());
  // A request without the silent flag stays silent: the sound hint is added only when the page
  // sends false.
  if (!bool_arg(args, "silent", true)) {
    const char* sound =
        string_arg(args, "tag") == "download-failed" ? "dialog-warning" : "complete";
    notify_notification_set_hint(notification, "sound-name", g_variant_new_string(sound));
  }
  GError* error = nullptr;
  // The error is freed and not reported, so a missing daemon does not fail the request.
  if (!notify_notification_show(notification, &error) && error != nullptr) g_error_free(error);
  // This drops our object only; a notification already shown stays on the screen.
  g_object_unref(notification);
  reply(json(nullptr));
}

}  // namespace

void add_notification_facilities(FacilityTable& table) {
  table.emplace("notification:notify", notify);
  table.emplace("notification:is_permission_granted",
                [](GtkShell&, const json&, PageReply reply) { reply(json(true)); });
  table.emplace("notification:request_permission",
                [](GtkShell&, const json&, PageReply reply) { reply(json("granted")); });
  table.emplace("notification:permission_state",
                [](GtkShell&, const json&, PageReply reply) { reply(json("granted")); });
}

}  // namespace velmora
