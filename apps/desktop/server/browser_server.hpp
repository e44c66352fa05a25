#pragma once

// The loopback HTTP and WebSocket server for the browser extension.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/server/connection_slots.hpp"
#include "apps/desktop/state/app_state.hpp"
#include "apps/desktop/state/shell_port.hpp"
#include "types/result.hpp"

namespace velmora {

// The running server: network threads, a blocking pool for engine calls,
// the listener and the shared state. In the program it is never stopped;
// tests stop it (or let it go out of scope).
class BrowserServer {
 public:
  struct Options {
    std::uint16_t port = 7899;  // 0: a free port the system picks
    unsigned network_threads = 2;
    unsigned blocking_threads = 8;
    ServerLimits limits;
    // Tests only: runs on a network thread before the kernel is asked who
    // owns a new peer's socket.
    std::function<void()> before_peer_lookup;
    // Tests only: runs before each of the server's background threads is
    // made; it may throw std::system_error, as a failure to make one does.
    std::function<void()> before_thread_start;
    // The Firefox installs the user allowed or denied; null: an empty,
    // memory-only set.
    std::shared_ptr<ExtensionOrigins> extension_origins;
    // The application's book, shared with the page's commands, which settle
    // what the routes open. Required: the server refuses to start without.
    std::shared_ptr<HandOverBook> hand_overs;
  };

  // Logs "Browser integration server starting on http://127.0.0.1:<port>"
  // (the port as asked), binds and starts serving; the error is the
  // system's text, "Address already in use (os error 98)". It also listens
  // on [::1] at the same port when it can, so no other program takes
  // "localhost" there; only the IPv4 bind decides success.
  static Result<std::unique_ptr<BrowserServer>, std::string> start(std::shared_ptr<ShellPort> shell,
                                                                   Core core, Options options);

  ~BrowserServer();
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // The port actually bound.
  std::uint16_t port() const;
  // Stops accepting, ends every connection and joins every thread.
  void stop();

  struct Impl;
  explicit BrowserServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads the port from the engine's settings and serves on threads of its
// own; returns at once. A failure to start is logged and never stops the
// program. Without an engine nothing happens.
void launch_browser_server(std::shared_ptr<ShellPort> shell, std::shared_ptr<const AppState> state);

}  // namespace velmora
