/*
 * Builds the HTTP side of a stream download in layers: a client with its own time limits, a base
 * request carrying the page context, a size-capped variant for text, and a closure that sends such
 * requests against one shared deadline. The closure holds its own client and headers, so it can
 * outlive the call that made it.
 */
#include "core/media/media_http.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/net/page_headers.hpp"

namespace velmora {

MediaRequestHeaders media_request_headers(const std::string& stream_url,
                                          const std::optional<std::string>& cookies,
                                          const std::optional<std::string>& referrer) {
  return PageContext{stream_url, cookies, referrer};
}

HttpClient media_client_for(const HttpClient& engine) {
  HttpClientConfig config = add_default_user_agent(HttpClientConfig{});
  config.connect_timeout = std::chrono::seconds(30);
  config.stall_timeout = std::chrono::seconds(120);
  config.proxy = engine.config().proxy;
  if (auto client = HttpClient::create(std::move(config))) return std::move(client).value();
  return engine;
}

HttpRequest media_request(const std::string& url, const MediaRequestHeaders& headers) {
  HttpRequest request;
  request.url = url;
  request.page = headers;
  request.timeout = TimeoutRule::stall;
  return request;
}

HttpRequest media_text_request(const std::string& url, const MediaRequestHeaders& headers) {
  HttpRequest request = media_request(url, headers);
  request.body_limit = kMaxMediaTextBytes;
  return request;
}

MediaTextFetcher media_text_fetcher(HttpClient client, MediaRequestHeaders headers,
                                    std::chrono::milliseconds limit) {
  // Taken once, when the fetcher is made, not per request: with a limit of 30 s, a first fetch
  // that takes 20 s leaves 10 s for all later ones.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return [client = std::move(client), headers = std::move(headers), deadline,
          limit](const std::string& url) -> CoreResult<MediaTextResponse> {
    HttpRequest request = media_text_request(url, headers);
    const auto past_deadline = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    request.should_stop = past_deadline;
    const auto too_late = [&url, limit] {
      return CoreError::network(fmt::format("No answer within {:g} s from {}",
                                            std::chrono::duration<double>(limit).count(), url));
    };
    if (past_deadline()) return fail(too_late());
    auto response = client.perform(request);
    // An aborted request comes back as a response marked by_abort, while one that failed outright
    // counts as late only if the deadline has passed; other failures keep their own error.
    if (response ? response->stopped == HttpStop::by_abort : past_deadline()) {
      return fail(too_late());
    }
    if (!response) return fail(network_error(response.error()));
    MediaTextResponse answer;
    // No status is judged here: whatever code the response carries is passed on for the caller to
    // check.
    answer.status = response->status;
    answer.body = std::move(response->body);
    answer.url = std::move(response->url);
    if (const auto type = response->headers.text("Content-Type"))
      answer.content_type = std::string(*type);
    return answer;
  };
}

}  // namespace velmora
