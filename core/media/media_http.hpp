#pragma once

// The network side of one media download: its own client, the page's
// cookies and address every playlist, manifest and segment request may
// carry, and the fetcher through which the playlist and manifest readers
// reach the server. The cookies go only to the origin of the stream's own
// address (the master playlist or manifest) and the page's address as
// core/net/page_headers.hpp allows: a playlist or segment at another origin
// gets no cookies and at most the page's origin as Referer.
//
// Every request has a 30 s connect time-out and is given up once it has
// received less than one byte per second for 120 s, so a stalled server
// never holds a start (and with it a queue) forever. Only http and https
// addresses are ever requested, whatever a playlist names.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/media/media_text_fetch.hpp"
#include "core/net/http_client.hpp"
#include "core/net/page_headers.hpp"

namespace velmora {

using MediaRequestHeaders = PageContext;

// The page context of a stream at `stream_url`.
MediaRequestHeaders media_request_headers(const std::string& stream_url,
                                          const std::optional<std::string>& cookies,
                                          const std::optional<std::string>& referrer);

// A client for one media download: the default User-Agent and the limits
// above, and the proxy choice of `engine` (the engine's client of the
// moment), so a stream takes the route every ordinary download takes.
// `engine` itself when that cannot be built.
HttpClient media_client_for(const HttpClient& engine);

// The request every playlist, manifest and segment fetch starts from: a GET
// with the page context `headers`, bounded by the stall rule rather than by
// its length.
HttpRequest media_request(const std::string& url, const MediaRequestHeaders& headers);

// A playlist or manifest request: the body is collected up to
// kMaxMediaTextBytes.
HttpRequest media_text_request(const std::string& url, const MediaRequestHeaders& headers);

// Fetches playlists and manifests. Every request of one fetcher ends within
// `limit` of the fetcher's making (NetworkError "No answer within {} s from
// {}"): a start waits for these before its row exists, and a server that
// holds them must end in a message, not in a start silent for minutes.
MediaTextFetcher media_text_fetcher(HttpClient client, MediaRequestHeaders headers,
                                    std::chrono::milliseconds limit);

}  // namespace velmora
