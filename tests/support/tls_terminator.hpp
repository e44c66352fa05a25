#pragma once

// An https front for a plain loopback origin (usually a TestServer): it
// accepts TLS on 127.0.0.1 with a certificate the test build made and passes
// the bytes both ways, so everything the origin scripts (redirects, stalls,
// big bodies, chunked framing) is served over https as well.
//
//   TestServer origin;
//   TlsTerminator https(origin.port(), test_tls_identity());
//   fetch(https.url("/update.json"));   // trusted through the test CA

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::testkit {

struct TlsIdentity {
  std::filesystem::path certificate;  // PEM, the server's certificate (and chain)
  std::filesystem::path private_key;  // PEM
};

class TlsTerminator {
 public:
  // Listens on 127.0.0.1:`port` (0: a free one). Throws std::system_error
  // when the port cannot be bound (a fixed one may be taken) and
  // std::runtime_error when the identity cannot be loaded.
  TlsTerminator(std::uint16_t origin_port, const TlsIdentity& identity, std::uint16_t port = 0);
  // Stops: every connection is shut down and its thread joined.
  ~TlsTerminator();
  TlsTerminator(const TlsTerminator&) = delete;
  TlsTerminator& operator=(const TlsTerminator&) = delete;

  std::uint16_t port() const;
  std::string origin() const;                    // "https://127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // origin + path

  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
