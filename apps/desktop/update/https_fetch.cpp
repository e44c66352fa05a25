/*
 * Downloads one https address into memory with a fresh curl handle per call and returns the body
 * or an error text. While curl runs, it hands chunks to collect, which fills a Body on the stack
 * of fetch and stops the transfer once the size limit would be passed. After the transfer, the
 * failure causes are tested from the most specific to the most general, since curl's own code
 * alone would not tell them apart.
 */
#include "apps/desktop/update/https_fetch.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

namespace velmora {
namespace {

struct Body {
  std::string bytes;
  std::size_t limit = 0;
  bool over = false;
};

size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  const std::size_t length = size * count;
  // A body of exactly limit bytes is accepted. The test precedes the append, so the stored bytes
  // never exceed the limit.
  if (body->bytes.size() + length > body->limit) {
    body->over = true;
    // curl reports a short count as a plain write error; the over flag lets fetch name the size as
    // the cause.
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, length);
  return length;
}

class CurlFetcher final : public UpdateFetcher {
 public:
  explicit CurlFetcher(std::string ca_file) : ca_file_(std::move(ca_file)) {}

  Result<std::string, std::string> fetch(const std::string& url,
                                         const FetchBounds& bounds) override {
    if (url.rfind("https://", 0) != 0) {
      return fail(fmt::format("Refusing to fetch {}: only https is allowed", url));
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fail(std::string("Cannot start a transfer"));
    Body body;
    body.limit = bounds.max_bytes;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for timeouts, which matters when transfers run outside the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path leaves curl's default certificate setting in place.
    if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(bounds.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(bounds.total_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.stall_timeout.count()));
    // This stops a transfer whose announced length is too large; collect covers replies that
    // announce no length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A redirect to another scheme ends the transfer; name it plainly.
    std::string refused_redirect;
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &location);
      // The address belongs to the curl handle, so it is copied before the cleanup. If it equals
      // url, no redirect was involved and the general error below applies.
      if (location != nullptr && url != location) refused_redirect = location;
    }
    curl_easy_cleanup(curl);
    if (!refused_redirect.empty()) {
      return fail(fmt::format("Refusing the redirect from {} to {}: only https is allowed", url,
                              refused_redirect));
    }
    // Must come before the general code test, or an oversized body would be reported as a write
    // error.
    if (body.over || code == CURLE_FILESIZE_EXCEEDED) {
      return fail(fmt::format("{} is larger than {} bytes", url, bounds.max_bytes));
    }
    if (code != CURLE_OK) {
      return fail(fmt::format("Cannot fetch {}: {}", url,
                              error[0] != '\0' ? error : curl_easy_strerror(code)));
    }
    // curl counts an HTTP error reply as a completed transfer, so a 404 page arrives here with
    // CURLE_OK and its body is dropped.
    if (status != 200) return fail(fmt::format("Cannot fetch {}: status {}", url, status));
    return std::move(body.bytes);
  }

 private:
  std::string ca_file_;
};

}  // namespace

std::shared_ptr<UpdateFetcher> make_https_fetcher(std::string ca_file) {
  return std::make_shared<CurlFetcher>(std::move(ca_file));
}

}  // namespace velmora
