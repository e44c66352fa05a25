#pragma once

// What the host, the page commands and the browser server need of the
// desktop shell, without GTK: tests run them against a fake that records
// every call. The shell implements it on top of GTK and WebKit; every
// operation may be called from any thread (window requests are carried out
// on the GTK thread and their answer handed back).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/result.hpp"

namespace velmora {

struct AppState;

// Window requests of the host and the browser server.
enum class WindowRequest {
  show,
  unminimize,
  set_focus,
  request_user_attention,  // the informational kind
  hide,
};

// An operation of the shell that answers success or the shell's error text.
using ShellStatus = Status<std::string>;

class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // Sends `event` with `payload` to the page of every window and to every
  // native listener of that name. Only enqueues: safe from any thread, in
  // order per calling thread.
  virtual ShellStatus emit_to_page(std::string_view event, const nlohmann::json& payload) = 0;

  // Native listeners of the application (e.g. "deep-link://new-url"); the
  // handler receives the payload as text, on the GTK thread. Never removed.
  virtual void listen_native(std::string event,
                             std::function<void(const std::string&)> handler) = 0;

  // The labels of the web-view windows, in the shell's order.
  virtual std::vector<std::string> window_labels() const = 0;
  // A window request, by label; waits until the GTK thread has carried it out.
  virtual ShellStatus window_request(std::string_view label, WindowRequest request) = 0;

  // The managed application state: set once by the start-up hook; null
  // until then.
  virtual void manage(std::shared_ptr<const AppState> state) = 0;
  virtual std::shared_ptr<const AppState> app_state() const = 0;
};

}  // namespace velmora
