#include "core/net/http_client.hpp"

#include <curl/curl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stop_token>

#include <fmt/format.h>

#include "core/net/proxy_failure.hpp"
#include "types/ascii_text.hpp"
#include "types/header_value.hpp"
#include "types/settings.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

// Idle handles kept for their open connections; more are closed on return.
constexpr std::size_t kMaxIdleHandles = 8;
// A redirect's own body is read (so its connection can be reused) up to
// this much, then its connection is dropped instead.
constexpr std::size_t kMaxRedirectBodyBytes = 64 * 1024;
// libcurl hands the write callback at most this much at a time, whatever
// its read size (CURL_MAX_WRITE_SIZE).
constexpr std::size_t kCurlFragmentBytes = 16 * 1024;
// The largest read size asked of libcurl (its own limit is higher in newer
// versions only).
constexpr std::size_t kMaxBodyChunkBytes = 512 * 1024;

CURLcode global_init_result() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

bool is_http_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Headers that carry the user's identity at the download's origin.
bool is_origin_bound_header(std::string_view name) {
  return equals_ignoring_ascii_case(name, "Cookie") ||
         equals_ignoring_ascii_case(name, "Authorization");
}

// The extra headers one hop carries: what the caller gave, the download's
// identity only at its own origin, the page's address as the page rules
// allow. `download` is none when the download's address does not parse:
// then nothing of the page's goes anywhere.
RequestHeaders hop_headers(const HttpRequest& request, const std::optional<Url>& download,
                           const Url& address) {
  const bool at_download_origin = download && carries_site_identity(*download, address);
  RequestHeaders headers;
  for (const auto& [name, value] : request.headers) {
    if (is_origin_bound_header(name)) {
      if (at_download_origin) headers.emplace_back(name, value);
    } else if (equals_ignoring_ascii_case(name, "Referer")) {
      if (!download) continue;
      if (auto referrer = referrer_for(value, *download, address)) {
        headers.emplace_back(name, std::move(*referrer));
      }
    } else {
      headers.emplace_back(name, value);
    }
  }
  if (request.page) {
    for (auto& header : page_headers_for(*request.page, address)) {
      headers.push_back(std::move(header));
    }
  }
  return headers;
}

std::optional<HttpError> check_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
      return HttpError{fmt::format("invalid header name \"{}\"", name)};
    }
    // The rule every road in applies to a referrer and cookies, so a value
    // refused there is refused here too, and none gets past both.
    if (header_value_fault(name, value)) {
      return HttpError{
          fmt::format("invalid value of header {}: it holds a control character", name)};
    }
  }
  return std::nullopt;
}

unsigned parse_status_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  unsigned status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + static_cast<unsigned>(line[i] - '0');
  }
  return status;
}

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  bool append(const std::string& name, const std::string& value) {
    // "Name;" is libcurl's form of an empty header; "Name:" would drop it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// One request to one address: the answer may turn out to be a redirect.
struct Hop {
  const HttpRequest& request;
  const Url& address;
  HttpResponse response;
  std::optional<Url> redirect_to;
  bool head_delivered = false;
  std::size_t redirect_body_bytes = 0;
  bool redirect_body_cut = false;
  bool over_limit = false;
  std::size_t header_bytes = 0;
  bool headers_too_large = false;
  // Body fragments not yet handed on, with body_chunk_bytes.
  std::vector<std::byte> gathered{};
  CURL* curl = nullptr;
  // Once a stop is seen: the bytes that had reached the socket by then,
  // still to be read and handed on before the transfer ends.
  std::optional<std::uint64_t> unread_at_stop{};
};

std::size_t gather_limit(const HttpRequest& request) {
  if (!request.on_body || request.body_chunk_bytes <= kCurlFragmentBytes) return 0;
  return std::min(request.body_chunk_bytes, kMaxBodyChunkBytes);
}

// Hands on what was gathered; false when the sink stopped the transfer.
bool hand_on_gathered(Hop& hop) {
  if (hop.gathered.empty()) return true;
  const bool go_on = hop.request.on_body(hop.gathered);
  hop.gathered.clear();
  if (!go_on) hop.response.stopped = HttpStop::by_sink;
  return go_on;
}

bool stop_requested(const Hop& hop) {
  return hop.request.should_stop && hop.request.should_stop();
}

// Bytes waiting in the socket's receive buffer.
std::uint64_t unread_socket_bytes(CURL* curl) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return 0;
  }
  int waiting = 0;
  if (::ioctl(socket, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<std::uint64_t>(waiting);
}

// A stop ends the transfer, but what has arrived by then still goes to the
// sink: what was gathered, the fragments of the read under way, and what
// had reached the socket when the stop was seen between reads. A paused
// download keeps it rather than fetch it again; the sink's answers change
// nothing, the transfer stops either way.
bool keeps_arrived_bytes(const Hop& hop) {
  return hop.request.on_body && hop.head_delivered && !hop.redirect_to;
}

void hand_on_gathered_at_stop(Hop& hop) {
  if (hop.gathered.empty()) return;
  hop.request.on_body(hop.gathered);
  hop.gathered.clear();
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Trailers of a chunked body come through here too; they are not headers
  // of the answer the caller has already seen.
  if (hop.head_delivered) return length;
  hop.header_bytes += length;
  if (hop.header_bytes > kMaxResponseHeaderBytes) {
    hop.headers_too_large = true;
    return 0;
  }
  if (line.substr(0, 5) == "HTTP/") {
    hop.response.headers.clear();
    hop.response.status = parse_status_line(line);
    hop.redirect_to.reset();
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    if (is_redirect_status(hop.response.status)) {
      if (auto location = hop.response.headers.raw("Location")) {
        hop.redirect_to = hop.address.join(*location);
      }
    }
    return length;
  }
  hop.response.headers.add_line(line);
  return length;
}

bool deliver_head(Hop& hop) {
  hop.head_delivered = true;
  hop.response.url = hop.address.href();
  return !hop.request.on_head || hop.request.on_head(hop.response);
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  if (length == 0) return 0;
  if (stop_requested(hop)) {
    hop.response.stopped = HttpStop::by_abort;
    if (!keeps_arrived_bytes(hop)) return 0;
    hand_on_gathered_at_stop(hop);
    hop.request.on_body({reinterpret_cast<const std::byte*>(data), length});
    if (hop.unread_at_stop) {
      *hop.unread_at_stop -= std::min<std::uint64_t>(*hop.unread_at_stop, length);
    }
    // The read's other fragments follow; on_progress then ends the transfer.
    return length;
  }
  if (hop.redirect_to) {
    hop.redirect_body_bytes += length;
    if (hop.redirect_body_bytes > kMaxRedirectBodyBytes) {
      hop.redirect_body_cut = true;
      return 0;
    }
    return length;
  }
  if (!hop.head_delivered && !deliver_head(hop)) {
    hop.response.stopped = HttpStop::at_head;
    return 0;
  }
  const HttpRequest& request = hop.request;
  if (const std::size_t limit = gather_limit(request); limit > 0) {
    const auto* fragment = reinterpret_cast<const std::byte*>(data);
    if (hop.gathered.size() + length > limit && !hand_on_gathered(hop)) return 0;
    if (hop.gathered.capacity() < limit) hop.gathered.reserve(limit);
    hop.gathered.insert(hop.gathered.end(), fragment, fragment + length);
    if (hop.gathered.size() >= limit && !hand_on_gathered(hop)) return 0;
    return length;
  }
  if (request.on_body) {
    const std::span<const std::byte> chunk(reinterpret_cast<const std::byte*>(data), length);
    if (!request.on_body(chunk)) {
      hop.response.stopped = HttpStop::by_sink;
      return 0;
    }
    return length;
  }
  if (request.body_limit == 0) {
    hop.response.stopped = HttpStop::at_head;
    return 0;
  }
  if (hop.response.body.size() + length > request.body_limit) {
    hop.over_limit = true;
    return 0;
  }
  hop.response.body.append(data, length);
  return length;
}

// libcurl calls this after every read from the socket, so a read's fragments
// are handed on here at the latest, before the transfer waits for data.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  if (stop_requested(hop)) {
    hop.response.stopped = HttpStop::by_abort;
    if (!keeps_arrived_bytes(hop)) return 1;
    hand_on_gathered_at_stop(hop);
    // What the socket holds when the stop is first seen here is read on,
    // nothing that comes after it.
    if (!hop.unread_at_stop) hop.unread_at_stop = unread_socket_bytes(hop.curl);
    return *hop.unread_at_stop > 0 ? 0 : 1;
  }
  if (!hand_on_gathered(hop)) return 1;
  return 0;
}

// curl_easy_perform's loop, in the multi handle that goes with the easy
// one (its connections stay there for the next request, as they would in
// curl_easy_perform's own), except that a stop asked on `wake` cuts its
// wait short. A stop that comes before any answer ends the transfer there;
// after one, libcurl's callbacks end it as they always do, handing on what
// has arrived.
CURLcode run_transfer(CURL* curl, CURLM* multi, Hop& hop, const std::stop_token& wake) {
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  {
    // Gone before the handle leaves the multi: a wake-up running on another
    // thread is waited for here.
    std::stop_callback wake_up(wake, [multi] { curl_multi_wakeup(multi); });
    for (bool done = false; !done;) {
      int running = 0;
      CURLMcode multi_code = curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
          code = message->data.result;
          done = true;
        }
      }
      if (done) break;
      if (multi_code == CURLM_OK && wake.stop_requested() && !hop.head_delivered &&
          hop.response.status == 0 && stop_requested(hop)) {
        hop.response.stopped = HttpStop::by_abort;
        code = CURLE_ABORTED_BY_CALLBACK;
        // Leaving the multi unfinished closes the connection.
        break;
      }
      if (multi_code == CURLM_OK) multi_code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (multi_code != CURLM_OK) {
        code =
            multi_code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
        break;
      }
    }
  }
  curl_multi_remove_handle(multi, curl);
  return code;
}

std::string curl_error_text(CURLcode code, const char* buffer) {
  if (buffer != nullptr && buffer[0] != '\0') {
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) return text;
  }
  return curl_easy_strerror(code);
}

HttpError failure_of(CURL* curl, CURLcode code, std::string text, const ProxyRoute& route) {
  long connect_code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  if (is_proxy_failure(code, connect_code, text, route.proxy)) {
    text = proxy_failure_text(route.proxy, text);
  }
  return HttpError{.message = std::move(text),
                   .timed_out = code == CURLE_OPERATION_TIMEDOUT,
                   .connection_reset = os_error == ECONNRESET};
}

// An easy handle and the multi handle it runs in, which keeps its open
// connections between requests.
struct PooledHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

}  // namespace

struct HttpClient::Shared {
  HttpClientConfig config;
  EnvironmentProxies environment;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex idle_mutex;
  std::vector<PooledHandle> idle;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    // Handles first: they still point at the share.
    for (const PooledHandle& handle : idle) close_handle(handle);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // Both handles, or none when libcurl cannot make them.
  PooledHandle take_handle() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        const PooledHandle handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    PooledHandle handle{curl_easy_init(), curl_multi_init()};
    if (handle.easy == nullptr || handle.multi == nullptr) {
      close_handle(handle);
      return {};
    }
    curl_easy_setopt(handle.easy, CURLOPT_SHARE, share);
    // curl_easy_perform's own cache size.
    curl_multi_setopt(handle.multi, CURLMOPT_MAXCONNECTS, 5L);
    return handle;
  }

  void give_back(const PooledHandle& handle) {
    // Drops every option but keeps the open connections and the share.
    curl_easy_reset(handle.easy);
    {
      std::lock_guard lock(idle_mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    close_handle(handle);
  }

  // A reset handle would have libcurl swap the process's SIGPIPE action
  // around its cleanup. Setting SIG_IGN makes the kernel visit every thread
  // of the process under one lock, so when thousands of segments end
  // together their cleanups queued on that lock for seconds of CPU. The
  // multi handle closes its connections with the setting of the last easy
  // handle it ran, which always asks for no signals.
  static void close_handle(const PooledHandle& handle) {
    if (handle.multi != nullptr) curl_multi_cleanup(handle.multi);
    if (handle.easy != nullptr) {
      curl_easy_setopt(handle.easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_cleanup(handle.easy);
    }
  }
};

namespace {

// Connections are not shared between handles: libcurl does not support a
// shared connection cache used from concurrent threads. Each pooled handle
// keeps its own connections instead; DNS answers and TLS sessions are shared.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
  (*locks)[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
  (*locks)[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

HttpClientConfig add_default_user_agent(HttpClientConfig config) {
  config.user_agent = std::string(kDefaultUserAgent);
  return config;
}

CoreResult<HttpClient> HttpClient::create(HttpClientConfig config) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) {
    return fail(
        CoreError::unknown(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init))));
  }
  auto shared = std::make_shared<Shared>();
  shared->config = std::move(config);
  shared->environment = EnvironmentProxies::from_process();
  shared->share = curl_share_init();
  if (shared->share == nullptr) return fail(CoreError::unknown("cannot create a libcurl share"));
  CURLSH* share = shared->share;
  bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_USERDATA, &shared->share_locks) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return fail(CoreError::unknown("cannot set up the libcurl share"));
  return HttpClient(std::move(shared));
}

const HttpClientConfig& HttpClient::config() const {
  return shared_->config;
}

Result<HttpResponse, HttpError> HttpClient::perform(const HttpRequest& request) const {
  auto parsed = Url::parse_or_error(request.url);
  if (!parsed) {
    return fail(HttpError{fmt::format("invalid address: {}", url_error_message(parsed.error()))});
  }
  if (!is_http_scheme(parsed->scheme())) {
    return fail(HttpError{fmt::format("unsupported URL scheme \"{}\"", parsed->scheme())});
  }
  if (auto refused = check_headers(request.headers)) return fail(std::move(*refused));
  if (request.page) {
    // Checked as given, before any hop may leave them out: a bad value is
    // refused wherever the request goes.
    RequestHeaders given;
    if (request.page->cookies) given.emplace_back("Cookie", *request.page->cookies);
    if (request.page->referrer) given.emplace_back("Referer", *request.page->referrer);
    if (auto refused = check_headers(given)) return fail(std::move(*refused));
  }

  const HttpClientConfig& config = shared_->config;
  const bool bounded =
      request.timeout == TimeoutRule::whole_request && config.request_timeout.count() > 0;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + config.request_timeout;

  // The handles go back to the pool however the request ends.
  struct Lease {
    explicit Lease(Shared& owner) : pool(owner), handle(owner.take_handle()) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (handle.easy != nullptr) pool.give_back(handle);
    }
    Shared& pool;
    const PooledHandle handle;
  } lease(*shared_);
  CURL* curl = lease.handle.easy;
  if (curl == nullptr) return fail(HttpError{"cannot create a libcurl handle"});

  const Url first = parsed.value();
  const std::optional<Url> download =
      request.page ? Url::parse(request.page->download_url) : std::optional<Url>(first);
  Url address = first;
  for (unsigned redirects = 0;; ++redirects) {
    curl_easy_reset(curl);
    const bool at_download_origin = download && carries_site_identity(*download, address);

    HeaderList headers;
    for (const auto& [name, value] : hop_headers(request, download, address)) {
      if (!headers.append(name, value)) return fail(HttpError{"out of memory"});
    }

    Hop hop{request, address, {}, {}, false, 0, false, false, 0, false, {}, curl, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_URL, address.href().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each hop gets the
    // proxy of its own scheme and host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.method == HttpMethod::head) {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (config.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, config.user_agent->c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (request.credentials && at_download_origin) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_USERNAME, request.credentials->username.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, request.credentials->password.c_str());
    }

    const ProxyRoute route = route_for(config.proxy, shared_->environment, address.scheme());
    curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, route.no_proxy.c_str());
    if (route.credentials) {
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, route.credentials->username.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, route.credentials->password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (config.connect_timeout.count() > 0) {
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(config.connect_timeout.count()));
    }
    if (bounded) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (remaining.count() <= 0) {
        return fail(HttpError{fmt::format("Operation timed out after {} milliseconds",
                                          config.request_timeout.count()),
                              true});
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    } else if (request.timeout == TimeoutRule::stall) {
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(config.stall_timeout.count()));
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
    if (const std::size_t limit = gather_limit(request); limit > 0) {
      curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(limit));
    }

    const CURLcode code = run_transfer(curl, lease.handle.multi, hop,
                                       request.should_stop ? request.wake : std::stop_token{});
    // The buffer and the header list die with this iteration.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // Bytes that arrived before the end, a failed one included, still count
    // (also after a stop that was withdrawn meanwhile).
    if (hop.response.stopped == HttpStop::none) hand_on_gathered(hop);
    if (hop.response.stopped == HttpStop::by_abort) hand_on_gathered_at_stop(hop);

    // A proxy that wants a login answers a plain http:// request itself;
    // that answer says nothing about the file.
    if (hop.response.status == 407 && !hop.redirect_to && !route.proxy.empty() &&
        address.scheme() == "http") {
      return fail(HttpError{proxy_failure_text(route.proxy, http_status_text(407))});
    }
    if (hop.response.stopped == HttpStop::by_abort && hop.redirect_to) {
      HttpResponse aborted;
      aborted.stopped = HttpStop::by_abort;
      return aborted;
    }
    if (hop.response.stopped != HttpStop::none) {
      hop.response.url = address.href();
      return std::move(hop.response);
    }
    if (hop.over_limit) {
      return fail(HttpError{fmt::format("response body larger than {} bytes", request.body_limit)});
    }
    const bool redirect_read =
        code == CURLE_OK || (code == CURLE_WRITE_ERROR && hop.redirect_body_cut);
    if (hop.redirect_to && redirect_read) {
      if (redirects >= config.max_redirects) {
        return fail(
            HttpError{fmt::format("Maximum ({}) redirects followed", config.max_redirects)});
      }
      if (!is_http_scheme(hop.redirect_to->scheme())) {
        return fail(HttpError{
            fmt::format("redirect to unsupported URL scheme \"{}\"", hop.redirect_to->scheme())});
      }
      address = std::move(*hop.redirect_to);
      continue;
    }
    // libcurl refuses one header line above its own limit as "out of
    // memory"; before the head is complete nothing else allocates that much.
    if (hop.headers_too_large || (code == CURLE_OUT_OF_MEMORY && !hop.head_delivered)) {
      return fail(
          HttpError{.message = curl_error_text(code, error_buffer), .headers_too_large = true});
    }
    if (code != CURLE_OK) {
      return fail(failure_of(curl, code, curl_error_text(code, error_buffer), route));
    }
    if (!hop.head_delivered) deliver_head(hop);
    return std::move(hop.response);
  }
}

CoreResult<HttpClient> build_http_client(const std::optional<ProxySettings>& proxy) {
  HttpClientConfig config = add_default_user_agent(HttpClientConfig{});
  config.connect_timeout = std::chrono::seconds(30);
  config.request_timeout = std::chrono::seconds(120);
  if (proxy) {
    auto choice = proxy_choice_from_settings(*proxy);
    if (!choice) return fail(std::move(choice).error());
    config.proxy = std::move(choice).value();
  }
  return HttpClient::create(std::move(config));
}

CoreError network_error(const HttpError& error) {
  if (error.headers_too_large) {
    return CoreError::bad_response(fmt::format("its headers were too large (the limit is {} KiB)",
                                               kMaxResponseHeaderBytes / 1024));
  }
  return CoreError::network(error.message);
}

}  // namespace velmora
