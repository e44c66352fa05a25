#pragma once

// A minimal libcurl client for checking the loopback fixtures against a real
// HTTP implementation rather than against themselves.

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/request_log.hpp"

namespace velmora::testkit {

struct FetchOptions {
  std::vector<std::string> headers{};  // "Name: value"
  bool head = false;
  bool follow_redirects = false;
  std::string user_password{};  // "user:pass" for Basic auth
  std::string proxy{};          // proxy URL; empty: none (the environment is ignored)
  std::string proxy_user_password{};
  bool proxy_tunnel = false;
};

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body{};
  std::vector<std::string> header_lines{};  // of the last answer, without line ends
  std::string effective_url{};
  long connections_made = 0;

  // The first value of a header of the last answer, names compared without case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& line : header_lines) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || !equals_ignoring_case(line.substr(0, colon), name))
        continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
    return std::nullopt;
  }
};

class CurlClient {
 public:
  CurlClient() : handle_((global_init(), curl_easy_init())) {}
  ~CurlClient() { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // Reuses the handle, so keep-alive connections carry over between calls.
  Fetched fetch(const std::string& url, const FetchOptions& options = {}) {
    Fetched result;
    CURL* h = handle_;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, options.proxy.c_str());
    if (!options.proxy.empty()) {
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");
      if (!options.proxy_user_password.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, options.proxy_user_password.c_str());
      }
      curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, options.proxy_tunnel ? 1L : 0L);
    }
    if (options.head) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (options.follow_redirects) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    if (!options.user_password.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERPWD, options.user_password.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& header : options.headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result);
    result.code = curl_easy_perform(h);
    curl_slist_free_all(list);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      result.effective_url = effective;
    }
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &result.connections_made);
    return result;
  }

 private:
  // Once, before any handle, whichever thread gets here first.
  static void global_init() {
    static const CURLcode done = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)done;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Fetched*>(user)->body.append(data, size * count);
    return size * count;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& result = *static_cast<Fetched*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A status line starts a new answer (after a redirect or a 100 Continue).
    if (line.rfind("HTTP/", 0) == 0) result.header_lines.clear();
    if (!line.empty()) result.header_lines.push_back(std::move(line));
    return size * count;
  }

  CURL* handle_;
};

inline Fetched fetch(const std::string& url, const FetchOptions& options = {}) {
  CurlClient client;
  return client.fetch(url, options);
}

}  // namespace velmora::testkit
