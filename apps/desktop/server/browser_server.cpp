#include "apps/desktop/server/browser_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <mutex>
#include <thread>
#include <vector>

#include "apps/desktop/server/listener.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace net = boost::asio;

struct BrowserServer::Impl {
  explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}

  net::io_context context;
  net::thread_pool blocking;
  std::shared_ptr<ServerState> state;
  std::shared_ptr<BackgroundThreads> threads = std::make_shared<BackgroundThreads>();
  std::shared_ptr<Listener> listener;
  std::vector<std::thread> network;
  std::once_flag stopped;
};

Result<std::unique_ptr<BrowserServer>, std::string> BrowserServer::start(
    std::shared_ptr<ShellPort> shell, Core core, Options options) {
  log::get(browser_server_log_target)
      ->info("Browser integration server starting on http://127.0.0.1:{}", options.port);
  auto impl = std::make_unique<Impl>(std::max(1u, options.blocking_threads));
  auto listener = Listener::open(impl->context, options.port);
  if (!listener) return fail(std::move(listener).error());
  impl->listener = std::move(listener).value();
  impl->state = std::make_shared<ServerState>(std::move(shell), std::move(core));

  ServerEnv env;
  env.state = impl->state;
  env.port = impl->listener->port();
  env.run_blocking = [executor = impl->blocking.get_executor()](std::function<void()> work) {
    net::post(executor, std::move(work));
  };
  impl->listener->run({std::move(env), impl->threads});
  for (unsigned i = 0; i < std::max(1u, options.network_threads); ++i) {
    impl->network.emplace_back([context = &impl->context] {
      auto guard = net::make_work_guard(*context);
      context->run();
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
    impl_->blocking.join();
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
  auto server = BrowserServer::start(std::move(shell), core, options);
  if (!server) {
    log::get(state_log_target)
        ->error("Failed to start browser integration server: {}", server.error());
    state->browser_integration->record_bind_failure(options.port, server.error());
    return;
  }
  // Serves until the process ends: nothing in the program stops it.
  static std::unique_ptr<BrowserServer> running;
  running = std::move(server).value();
}

}  // namespace velmora
