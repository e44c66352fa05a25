/*
 * Turns one fetcher answer into UTF-8 text, checking in order that a response came, that its
 * status is 2xx and that its size is within the limit, before anything is decoded.
 */
#include "core/media/media_text_fetch.hpp"

#include <fmt/format.h>

#include "core/media/text_decoding.hpp"

namespace velmora {

CoreResult<std::string> fetch_media_text(const MediaTextFetcher& fetch, const std::string& url,
                                         std::string_view failure_text, std::string* final_url) {
  CoreResult<MediaTextResponse> response = fetch(url);
  if (!response) return fail(std::move(response).error());
  if (response->status < 200 || response->status > 299) {
    return fail(CoreError::server(static_cast<std::uint16_t>(response->status),
                                  fmt::format("{}: {}", failure_text, url)));
  }
  // Fetchers bound the body themselves; this keeps one that does not from
  // handing the parsers an unbounded text.
  if (response->body.size() > kMaxMediaTextBytes) {
    return fail(CoreError::invalid_operation(
        fmt::format("Playlist or manifest larger than {} bytes: {}", kMaxMediaTextBytes, url)));
  }
  // Written only after the checks have passed, so a refused answer leaves the caller's string as
  // it was.
  if (final_url) *final_url = response->url.empty() ? url : response->url;
  std::optional<std::string> charset;
  if (response->content_type) charset = charset_from_content_type(*response->content_type);
  // The view points into `charset`, which must therefore stay alive until the decoding returns.
  return decode_text(response->body, charset ? std::optional<std::string_view>(*charset)
                                             : std::optional<std::string_view>());
}

}  // namespace velmora
