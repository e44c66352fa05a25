#pragma once

// A forward HTTP proxy on 127.0.0.1 for tests of proxy settings. It records
// every request as sent (absolute-form target, Proxy-Authorization and all)
// and either forwards it to a loopback origin or answers it itself. Forwarded
// answers close their connection; CONNECT tunnels only when allowed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/request_log.hpp"

namespace velmora::testkit {

class TestProxy {
 public:
  // Listens on 127.0.0.1 with a free port; throws std::system_error when it
  // cannot. Forwards by default, to loopback hosts only (else 502).
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Forwards every request to 127.0.0.1:port whatever host it names, so a
  // test can use a made-up host that no no_proxy list matches.
  void route_all_to(std::uint16_t port);
  // Answers every request (CONNECT included) itself.
  void answer_fixed(int status, std::string body = {}, HeaderList headers = {});
  // 407 with Proxy-Authenticate unless Proxy-Authorization carries these.
  void require_auth(std::string user, std::string password);
  // CONNECT answers 200 and tunnels when allowed; 403 otherwise (default).
  void allow_connect(bool allowed);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
