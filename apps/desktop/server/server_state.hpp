#pragma once

// What every handler of the browser server works with: the shell, its own
// copy of the engine handle, and the FIFO lock that orders the handlers
// (readers: queries, dialogs, media, a WebSocket's subscription; writers:
// pause, resume, cancel). Nothing ever modifies the state; the lock only
// orders the engine calls.

#include <cstdint>
#include <functional>
#include <memory>

#include "apps/desktop/server/fifo_rw_lock.hpp"
#include "apps/desktop/server/http_exchange.hpp"
#include "apps/desktop/state/extension_origins.hpp"
#include "apps/desktop/state/hand_over_book.hpp"
#include "apps/desktop/state/shell_port.hpp"
#include "core/core.hpp"

namespace velmora {

inline constexpr const char* browser_server_log_target = "velmora_downloader_lib::browser_server";

struct ServerState {
  // The book is the application's, shared with the page's commands.
  ServerState(std::shared_ptr<ShellPort> shell_port, Core engine,
              std::shared_ptr<ExtensionOrigins> extension_origins,
              std::shared_ptr<HandOverBook> book)
      : shell(std::move(shell_port)),
        core(std::move(engine)),
        origins(std::move(extension_origins)),
        hand_overs(std::move(book)) {}

  std::shared_ptr<ShellPort> shell;
  Core core;
  // The Firefox installs the user allowed or denied (request_guards.hpp).
  std::shared_ptr<ExtensionOrigins> origins;
  std::shared_ptr<HandOverBook> hand_overs;
  FifoRwLock lock;
};

// Runs work off the network threads (engine calls may block on the store).
using BlockingExecutor = std::function<void(std::function<void()>)>;

struct ServerEnv {
  std::shared_ptr<ServerState> state;
  std::uint16_t port = 0;  // the bound port, which the Host check compares with
  BlockingExecutor run_blocking;
};

// Hands an answer back to the connection; callable from any thread, once.
using Respond = std::function<void(ServerAnswer)>;

// Waits for `side` of the state's lock without holding a thread, then runs
// `work` with the lock held on the blocking executor.
void run_locked(const ServerEnv& env, LockSide side, std::function<void(FifoRwLock::Guard)> work);

}  // namespace velmora
