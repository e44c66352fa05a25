/*
 * Runs the loopback server that answers the browser extension. launch_browser_server reads the
 * port from the engine's settings and calls start, which binds the listeners, builds the shared
 * state and gives both listeners the same ConnectionEnv before any network thread runs the
 * context. Work handed to env.run_blocking leaves the network threads for a separate pool.
 * Stopping ends background threads and lock waiters first, then the context, then joins both sets
 * of threads.
 */
#include "apps/desktop/server/browser_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/desktop/server/listener.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace net = boost::asio;

namespace {

// Idle peers are bounded by the connection caps; the rest of the program
// (the web engine's shared memory above all) needs descriptors too.
void raise_descriptor_limit() {
  rlimit limit{};
  // A process may raise its soft limit as far as the hard one without privilege, so 1024 of 4096
  // becomes 4096; with both equal there is nothing to gain.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  log::get(browser_server_log_target)
      ->debug("Raised the descriptor limit from {} to {}", before, limit.rlim_cur);
}

// A machine without IPv6 loopback simply has no [::1]; anything else is
// worth a warning, never a failure.
std::shared_ptr<Listener> open_ipv6_loopback(net::io_context& context, std::uint16_t port) {
  auto listener = Listener::open(context, net::ip::address_v6::loopback(), port);
  if (listener) return std::move(listener).value();
  log::get(browser_server_log_target)
      ->warn("Browser integration server does not listen on http://[::1]:{}: {}", port,
             listener.error());
  // With null, start runs the IPv4 listener alone.
  return nullptr;
}

// Builds with tests let the display suite shorten the time-outs
// (VELMORA_TEST_SERVER_TIMEOUTS="<header ms>,<idle ms>"; a body's time-out
// follows the headers'), so that it waits seconds rather than minutes.
ServerLimits launch_limits() {
  ServerLimits limits;
#ifdef VELMORA_TEST_HOOKS
  if (const char* text = std::getenv("VELMORA_TEST_SERVER_TIMEOUTS")) {
    unsigned header = 0;
    unsigned idle = 0;
    // Both numbers must parse or the defaults stay: "500,2000" gives 500 ms for headers and body
    // and 2000 ms idle, while "500" alone changes nothing.
    if (std::sscanf(text, "%u,%u", &header, &idle) == 2) {
      limits.header_timeout = std::chrono::milliseconds(header);
      limits.body_timeout = limits.header_timeout;
      limits.idle_timeout = std::chrono::milliseconds(idle);
    }
  }
#endif
  return limits;
}

// An exception out of a handler unwinds only that handler, and with it
// the connection it held; the thread goes on serving the others.
void run_network_thread(net::io_context& context) {
  for (;;) {
    try {
      // A normal return means the context was stopped, since the caller's work guard keeps it from
      // running out of work. After an exception run() may be called again without a restart.
      context.run();
      return;
    } catch (const std::exception& error) {
      log::get(browser_server_log_target)->error("A connection failed: {}", error.what());
    }
  }
}

}  // namespace

// Members are destroyed in reverse order, so the listeners go before the context they were opened
// on. The network threads must be joined by then: destroying a joinable std::thread ends the
// program.
struct BrowserServer::Impl {
  explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}

  net::io_context context;
  net::thread_pool blocking;
  std::shared_ptr<ServerState> state;
  std::shared_ptr<BackgroundThreads> threads;
  std::shared_ptr<Listener> listener;
  std::shared_ptr<Listener> listener_v6;  // null without IPv6 loopback
  std::vector<std::thread> network;
  // Lets stop() be called by hand and again by the destructor.
  std::once_flag stopped;
};

Result<std::unique_ptr<BrowserServer>, std::string> BrowserServer::start(
    std::shared_ptr<ShellPort> shell, Core core, Options options) {
  log::get(browser_server_log_target)
      ->info("Browser integration server starting on http://127.0.0.1:{}", options.port);
  if (!options.hand_overs) return fail(std::string("No hand-over book for the browser server"));
  raise_descriptor_limit();
  // A pool without threads would never run what is posted to it, so zero counts as one.
  auto impl = std::make_unique<Impl>(std::max(1u, options.blocking_threads));
  impl->threads = std::make_shared<BackgroundThreads>(options.before_thread_start);
  auto listener = Listener::open(impl->context, net::ip::address_v4::loopback(), options.port);
  if (!listener) return fail(std::move(listener).error());
  impl->listener = std::move(listener).value();
  // Takes the port really bound: when options.port is 0 the system picks one, and [::1] must open
  // the same.
  impl->listener_v6 = open_ipv6_loopback(impl->context, impl->listener->port());
  impl->state = std::make_shared<ServerState>(std::move(shell), std::move(core),
                                              options.extension_origins
                                                  ? options.extension_origins
                                                  : std::make_shared<ExtensionOrigins>(nullptr),
                                              options.hand_overs);

  ServerEnv env;
  env.state = impl->state;
  env.port = impl->listener->port();
  env.run_blocking = [executor = impl->blocking.get_executor()](std::function<void()> work) {
    // The work is caught here, inside the pool's thread, because an exception that left it would
    // end the program.
    net::post(executor, [work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& error) {
        log::get(browser_server_log_target)->error("A request handler failed: {}", error.what());
      }
    });
  };
  // The copies for the two listeners share these pointers, so the limits hold for both addresses
  // together: 64 HTTP connections by default, not 64 each.
  ConnectionEnv connection{std::move(env), impl->threads, options.limits,
                           std::make_shared<ConnectionSlots>(options.limits),
                           std::make_shared<PeerGate>(::geteuid(), options.before_peer_lookup)};
  if (impl->listener_v6) impl->listener_v6->run(connection);
  impl->listener->run(std::move(connection));
  for (unsigned i = 0; i < std::max(1u, options.network_threads); ++i) {
    impl->network.emplace_back([context = &impl->context] {
      // Keeps run() from returning while nothing is pending; context.stop() still ends it.
      auto guard = net::make_work_guard(*context);
      run_network_thread(*context);
    });
  }
  return std::make_unique<BrowserServer>(std::move(impl));
}

BrowserServer::BrowserServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserServer::~BrowserServer() {
  stop();
}

std::uint16_t BrowserServer::port() const {
  return impl_->listener->port();
}

void BrowserServer::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->threads->stop_all();
    impl_->state->lock.cancel_waiters();
    impl_->context.stop();
    for (auto& thread : impl_->network) thread.join();
    // Unlike the context, the pool is not stopped: join() waits for the work already posted.
    impl_->blocking.join();
    // Handlers could still run during the first round; with both sets of threads joined, this one
    // catches what they added since.
    impl_->threads->stop_all();
    impl_->state->lock.cancel_waiters();
  });
}

void launch_browser_server(std::shared_ptr<ShellPort> shell,
                           std::shared_ptr<const AppState> state) {
  if (!state || !state->core) return;
  const Core core = *state->core;
  BrowserServer::Options options;
  options.port = core.current_settings().browser_integration_port;
  options.limits = launch_limits();
  options.extension_origins = state->extension_origins;
  options.hand_overs = state->hand_overs;
  auto server = BrowserServer::start(std::move(shell), core, options);
  if (!server) {
    log::get(state_log_target)
        ->error("Failed to start browser integration server: {}", server.error());
    state->browser_integration->record_bind_failure(options.port, server.error());
    return;
  }
  // Serves until the process ends: nothing in the program stops it.
  static std::unique_ptr<BrowserServer> running;
  // A normal exit destroys this static object, which stops the server and joins its threads.
  running = std::move(server).value();
}

}  // namespace velmora
