/*
 * Accepts TLS connections on a loopback listener and passes the decrypted bytes to a plain origin
 * port on the same machine, and the origin's bytes back encrypted. The certificate and key are
 * loaded once into a context, and each connection makes its own TLS session from it. One thread
 * serves both directions of a connection with blocking calls, so a stop depends on the sockets
 * being shut down to end those calls.
 */
#include "tests/support/tls_terminator.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "tests/support/loopback_listener.hpp"

namespace velmora::testkit {
namespace {

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

// Throws std::runtime_error if a file cannot be loaded or the private key does not belong to the
// certificate. The smart pointer frees the context on that path too.
SslContext load_context(const TlsIdentity& identity) {
  SslContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), identity.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), identity.private_key.c_str(), SSL_FILETYPE_PEM) !=
          1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    std::array<char, 256> text{};
    // Takes the earliest error in OpenSSL's queue; the text is cut to the buffer and always
    // terminated.
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    throw std::runtime_error("cannot load the TLS identity " + identity.certificate.string() +
                             ": " + text.data());
  }
  return context;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// `size` must fit an int; the relay passes at most one 16 KiB chunk.
bool write_tls(SSL* ssl, const char* data, std::size_t size) {
  while (size > 0) {
    const int sent = SSL_write(ssl, data, static_cast<int>(size));
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// One client connection: the handshake, then bytes both ways until either
// side ends. Blocking sockets keep it a straight line; the listener's stop
// shuts both sockets down, which ends every blocked call.
void relay(SSL_CTX* context, std::uint16_t origin_port, Connection& client) {
  // OpenSSL writes with write(2): a client that went away must give EPIPE
  // on this thread rather than a signal to the whole test.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  Ssl ssl(SSL_new(context), SSL_free);
  if (!ssl || SSL_set_fd(ssl.get(), client.native_handle()) != 1 || SSL_accept(ssl.get()) != 1) {
    // The error queue belongs to the thread, so it is emptied to keep old entries out of later
    // calls.
    ERR_clear_error();
    return;
  }
  // Opened only after the handshake, so a client that fails it never shows up at the origin.
  const int origin = client.connect_loopback(origin_port);
  if (origin < 0) return;
  std::array<char, 16 * 1024> chunk{};
  while (!client.listener().stopping()) {
    // Bytes OpenSSL has already decrypted are read before waiting again.
    bool client_ready = SSL_pending(ssl.get()) > 0;
    // poll sees the socket alone and could sleep while decrypted bytes wait inside OpenSSL, so it
    // is skipped as long as there are any.
    if (!client_ready) {
      std::array<pollfd, 2> sides{pollfd{client.native_handle(), POLLIN, 0},
                                  pollfd{origin, POLLIN, 0}};
      // Waits without a timeout; shutting down the sockets is what wakes it for a stop.
      if (::poll(sides.data(), sides.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Any event counts, hang-up and error included, so that recv reports the end and the loop
      // finishes.
      if (sides[1].revents != 0) {
        const ssize_t got = ::recv(origin, chunk.data(), chunk.size(), 0);
        if (got <= 0 || !write_tls(ssl.get(), chunk.data(), static_cast<std::size_t>(got))) break;
      }
      client_ready = sides[0].revents != 0;
    }
    if (client_ready) {
      const int got = SSL_read(ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
      // A result of zero or less covers the client's orderly close as well as failures; both end
      // the relay.
      if (got <= 0 || !send_all(origin, chunk.data(), static_cast<std::size_t>(got))) break;
    }
  }
  // Sends the TLS close notice, by which the client can tell a finished close-delimited answer
  // from one cut short.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

}  // namespace

struct TlsTerminator::State {
  // Members are set up in the order they are declared, so a bad identity throws before a listener
  // exists.
  State(std::uint16_t origin, const TlsIdentity& identity, std::uint16_t port)
      : context(load_context(identity)),
        origin_port(origin),
        listener([this](Connection& client) { relay(context.get(), origin_port, client); }, port) {}

  SslContext context;
  std::uint16_t origin_port;
  LoopbackListener listener;  // last: stopped before the context goes
};

TlsTerminator::TlsTerminator(std::uint16_t origin_port, const TlsIdentity& identity,
                             std::uint16_t port)
    : state_(std::make_unique<State>(origin_port, identity, port)) {}

TlsTerminator::~TlsTerminator() {
  // The listener is stopped here already, before any member of the state is destroyed.
  stop();
}

void TlsTerminator::stop() {
  state_->listener.stop();
}

std::uint16_t TlsTerminator::port() const {
  return state_->listener.port();
}

std::string TlsTerminator::origin() const {
  return "https://127.0.0.1:" + std::to_string(port());
}

std::string TlsTerminator::url(std::string_view path) const {
  // The path is appended as given and must bring its own leading slash.
  return origin() + std::string(path);
}

}  // namespace velmora::testkit
