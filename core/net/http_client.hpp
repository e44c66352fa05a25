#pragma once

// The engine's one HTTP client, on libcurl. Every request of a download (the
// size probe, the ranged segment requests) and of the address probe goes
// through it; it presents itself as a desktop browser and bounds how long a
// request may take.
//
// A `HttpClient` is a handle: copies are cheap and share one configuration,
// one DNS cache, one TLS session cache and a small pool of idle libcurl
// handles whose open connections the next request reuses. Any number of
// threads may call `perform` on the same client at once; each call blocks
// its own thread until the request ends.
//
// Request shape, for a streamed segment body:
//
//   HttpRequest request;
//   request.url = "https://example.com/file.iso";
//   request.headers = {{"Range", "bytes=1000-1999"}};
//   request.page = PageContext{download.url, download.cookies, download.referrer};
//   request.credentials = BasicCredentials{user, password};
//   request.timeout = TimeoutRule::stall;
//   request.on_head = [&](const HttpResponse& head) { return head.status / 100 == 2; };
//   request.on_body = [&](std::span<const std::byte> chunk) { return write(chunk); };
//   request.should_stop = [&] { return paused.load() || cancelled.load(); };
//   auto response = client.perform(request);
//   if (!response) return fail(network_error(response.error()));
//   if (response->stopped != HttpStop::none) { ...ended early, see `stopped`... }
//
// Safety rules that hold for every request:
// - only http:// and https:// addresses, also as redirect targets;
// - an extra header whose value holds a control byte (0x00-0x1F except tab,
//   or 0x7F) is refused before anything is sent;
// - Basic credentials, Cookie and Authorization headers go only to the
//   scheme, host and port of the download's own address (`page`), else of
//   the address first requested, never to another one a redirect leads to
//   (they resume if a later redirect comes back); the Referer follows the
//   page rules of core/net/page_headers.hpp on every hop;
// - response bodies are handed on only for the final answer of a redirect
//   chain; no cookie engine, no content decoding (a compressed body would
//   break byte ranges, so no Accept-Encoding is ever sent).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/http_headers.hpp"
#include "core/net/page_headers.hpp"
#include "core/net/proxy_config.hpp"
#include "types/core_error.hpp"
#include "types/result.hpp"
#include "types/settings.hpp"

namespace velmora {

// 117 characters: a current desktop browser, so that servers answer as they
// answer a browser.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// A client configuration while it is assembled. Defaults are the bare
// client's: no User-Agent, no time-outs, the environment's proxies.
struct HttpClientConfig {
  std::optional<std::string> user_agent;
  // Opening a connection, per hop of a redirect chain; zero: libcurl's
  // default (300 s).
  std::chrono::milliseconds connect_timeout{0};
  // TimeoutRule::whole_request: from the start of the request, redirects and
  // connecting included, until the body is read; zero: no limit.
  std::chrono::milliseconds request_timeout{0};
  // TimeoutRule::stall: the request fails once it has received less than one
  // byte per second for this long.
  std::chrono::seconds stall_timeout{120};
  // Redirects followed in a row; one more fails the request.
  unsigned max_redirects = 10;
  ProxyChoice proxy;
};

// Sets the User-Agent to kDefaultUserAgent, replacing any earlier one.
HttpClientConfig add_default_user_agent(HttpClientConfig config);

enum class HttpMethod { get, head };

enum class TimeoutRule {
  // The configuration's request_timeout bounds the whole request (probes).
  whole_request,
  // No total limit; fails on a transfer that stalls (segment bodies, which
  // may rightly take hours).
  stall,
};

struct BasicCredentials {
  std::string username;
  std::string password;
};

// Why a request ended before its body was read to the end.
enum class HttpStop {
  none,      // the body was read completely
  at_head,   // on_head answered false, or the body was not wanted (see body_limit)
  by_sink,   // on_body answered false
  by_abort,  // should_stop answered true; `status` is 0 when no answer had arrived
};

struct HttpResponse {
  // The status of the final answer of the redirect chain.
  unsigned status = 0;
  // The address of that answer, serialised by `Url`.
  std::string url;
  // The headers of that answer only (those of redirects and interim 1xx
  // answers are dropped); read them through text()/number().
  HttpHeaders headers;
  // The body, when the request collected it (body_limit > 0, no on_body).
  std::string body;
  HttpStop stopped = HttpStop::none;
};

// A request that could not be sent or whose answer could not be read. The
// engine reports it as NetworkError (network_error()).
struct HttpError {
  // libcurl's description, or ours for a request refused before sending.
  std::string message;
  bool timed_out = false;
  // The answer's headers passed kMaxResponseHeaderBytes (or libcurl's own
  // limit for one header line): no fault of the network or of memory.
  bool headers_too_large = false;
  // The peer reset the connection (before or during the answer): a server
  // restarting or shedding load, worth another request.
  bool connection_reset = false;
};

// The most header bytes an answer may have; a longer head is refused.
inline constexpr std::size_t kMaxResponseHeaderBytes = 256 * 1024;

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url{};
  // Sent as given, after the client's own (Host, User-Agent, Accept "*/*"),
  // except a Cookie, Authorization or Referer, which follow the rules of
  // `page` below. An empty value is sent as an empty header.
  std::vector<std::pair<std::string, std::string>> headers{};
  // The cookies and page address of the download this request is for, and
  // the download's own address. Each hop carries what page_headers_for
  // allows at its address, after `headers`; `credentials` and any Cookie or
  // Authorization among `headers` go only to the download's origin. Without
  // it the address first requested stands for the download's.
  std::optional<PageContext> page{};
  // HTTP Basic authentication (RFC 7617); empty texts are still sent.
  std::optional<BasicCredentials> credentials{};
  TimeoutRule timeout = TimeoutRule::whole_request;
  // Called once with status, address and headers of the final answer (body
  // still empty), before any body byte is handed on; false: stop without
  // reading the body (HttpStop::at_head). For an answer without a body it is
  // called when the request ends, and its answer changes nothing.
  std::function<bool(const HttpResponse&)> on_head{};
  // Receives the final answer's body in order, chunk by chunk; false stops
  // the transfer (HttpStop::by_sink).
  std::function<bool(std::span<const std::byte>)> on_body{};
  // With on_body. 0: chunks as libcurl reads them, at most 16 KiB each.
  // Larger: libcurl reads up to this many bytes at once (at most 512 KiB)
  // and on_body gets chunks of up to this length. Whatever has arrived is
  // handed on before the transfer waits for more, so a slow body is not
  // held back. Worth it for a sink that pays per chunk: a rate-limited
  // worker sleeps once per chunk.
  std::size_t body_chunk_bytes = 0;
  // Polled before each chunk and about once a second while the transfer
  // waits for data, so a stalled transfer stops too; true stops it
  // (HttpStop::by_abort). What has arrived by then (gathered bytes, the
  // read under way, what the socket held when the stop was seen) is still
  // read and handed to on_body, whatever the sink answers: a sink that
  // keeps bytes across a stop loses none, one that does not want them
  // ignores them. Must be cheap: it runs inside libcurl's loop.
  std::function<bool()> should_stop{};
  // With should_stop: a stop asked on this token wakes the transfer at
  // once, so that should_stop is asked then and not at its next poll, up to
  // a second later (libcurl waits that long for a connection that sends
  // nothing). A request stopped before any answer came ends there, its
  // connection closed.
  std::stop_token wake{};
  // Without on_body: 0 means the body is not wanted, the transfer ends at
  // its first byte (HttpStop::at_head); otherwise the body is collected into
  // HttpResponse::body and a longer one fails the request.
  std::size_t body_limit = 0;
};

class HttpClient {
 public:
  // Fails with UnknownError when libcurl cannot be set up. The environment's
  // proxy variables are read here, once.
  static CoreResult<HttpClient> create(HttpClientConfig config);

  // Sends the request, follows redirects, and returns the final answer
  // whatever its status (a 404 is a response, not an error).
  Result<HttpResponse, HttpError> perform(const HttpRequest& request) const;

  const HttpClientConfig& config() const;

 private:
  struct Shared;
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The engine's client: the default User-Agent, 30 s to connect, 120 s per
// whole request, at most 10 redirects, and the proxies `proxy` chooses (the
// environment's without it). An invalid manual proxy address gives
// UnknownError "Invalid HTTP proxy: ..." or "Invalid HTTPS proxy: ...".
CoreResult<HttpClient> build_http_client(const std::optional<ProxySettings>& proxy);

// NetworkError carrying the client's description; BadResponse for an
// answer whose headers were too large.
CoreError network_error(const HttpError& error);

}  // namespace velmora
