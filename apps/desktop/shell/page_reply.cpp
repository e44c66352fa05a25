#include "apps/desktop/shell/page_reply.hpp"

#include <atomic>
#include <memory>

#include "types/json_reader.hpp"

namespace velmora {
namespace {

// Owned on the GTK thread only: created there, released there.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

struct Delivery {
  std::shared_ptr<PendingReply> pending;
  Result<nlohmann::json, std::string> answer;
};

gboolean deliver(gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  PendingReply& pending = *delivery->pending;
  if (delivery->answer) {
    const std::string text = json_text(delivery->answer.value());
    JSCValue* value = jsc_value_new_from_json(pending.context, text.c_str());
    if (value == nullptr) value = jsc_value_new_null(pending.context);
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply,
                                                     delivery->answer.error().c_str());
  }
  delivery.reset();  // the last reference goes here, on the GTK thread
  return G_SOURCE_REMOVE;
}

}  // namespace

PageReply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* raw =
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  // Dropping the last copy of the reply function off the GTK thread must
  // not release WebKit objects there: the deleter hops to the GTK thread.
  std::shared_ptr<PendingReply> pending(raw, [](PendingReply* p) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          delete static_cast<PendingReply*>(data);
          return G_SOURCE_REMOVE;
        },
        p, nullptr);
  });
  return [pending](Result<nlohmann::json, std::string> answer) {
    if (pending->answered.exchange(true)) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver, new Delivery{pending, std::move(answer)}, nullptr);
  };
}

}  // namespace velmora
