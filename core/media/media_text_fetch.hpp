#pragma once

// How the playlist and manifest readers reach the network: through a fetcher
// that the media download supplies. The readers stay pure (tests hand them a
// map of texts) and the download decides the client, headers and limits.
//
// A fetcher sends one GET for the address with the download's request
// headers (Cookie, Referer) and answers the final response whatever its
// status. It fails with NetworkError when the request cannot be sent, no
// answer arrives or the body cannot be read, and it reads at most
// kMaxMediaTextBytes of body (HttpRequest::body_limit), failing beyond that.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "types/core_error.hpp"

namespace velmora {

// Playlists and manifests of real streams stay far below this; a larger
// answer is not one and must not be read whole into memory.
inline constexpr std::size_t kMaxMediaTextBytes = 16 * 1024 * 1024;

struct MediaTextResponse {
  unsigned status = 0;
  // Raw bytes, as received.
  std::string body;
  // The Content-Type header's value, when the answer had one.
  std::optional<std::string> content_type;
  // The address that gave this answer, after any redirects; empty when the
  // fetcher does not know it (the address asked for then).
  std::string url;
};

using MediaTextFetcher = std::function<CoreResult<MediaTextResponse>(const std::string& url)>;

// The body of a 2xx answer as UTF-8 text, decoded by the charset the
// Content-Type names (see text_decoding.hpp). Another status gives
// ServerError with the status and "{failure_text}: {url}"; a body above the
// limit gives InvalidOperation. `final_url`, when given, receives the
// address that answered: the base that the text's relative addresses
// resolve against, as a player resolves them.
CoreResult<std::string> fetch_media_text(const MediaTextFetcher& fetch, const std::string& url,
                                         std::string_view failure_text,
                                         std::string* final_url = nullptr);

}  // namespace velmora
