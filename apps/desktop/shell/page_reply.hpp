#pragma once

// Wraps WebKit's reply to one page request so it can be answered once,
// from any thread: the answer is carried to the GTK thread, where the
// page's Promise is resolved with the JSON value or rejected with the text.

#include <webkit2/webkit2.h>

#include "apps/desktop/shell/gtk_shell.hpp"

namespace velmora {

// Takes its own references to `reply` and `context`; must be called on the
// GTK thread. An answer never given leaves the Promise pending.
PageReply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace velmora
