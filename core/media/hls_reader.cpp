#include "core/media/hls_reader.hpp"

#include <fmt/format.h>

#include "core/media/hls_playlist.hpp"
#include "core/media/unicode_text.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

CoreResult<Url> playlist_base(const std::string& url) {
  Result<Url, UrlError> base = Url::parse_or_error(url);
  if (!base) return fail(CoreError::invalid_url(std::string(url_error_message(base.error()))));
  return std::move(base).value();
}

}  // namespace

CoreResult<std::string> fetch_hls_playlist(const MediaTextFetcher& fetch, const std::string& url,
                                           std::string* final_url) {
  CoreResult<std::string> text =
      fetch_media_text(fetch, url, "Failed to fetch HLS playlist", final_url);
  if (!text) return text;
  if (!trim_unicode_white_space_start(*text).starts_with("#EXTM3U")) {
    return fail(CoreError::invalid_operation(
        fmt::format("URL does not contain a valid HLS playlist (got {} bytes, starts with {})",
                    text->size(), quoted_text_prefix(*text, 40))));
  }
  return text;
}

CoreResult<std::vector<MediaVariant>> list_hls_variants(const MediaTextFetcher& fetch,
                                                        const std::string& url) {
  std::string answered;
  CoreResult<std::string> text = fetch_hls_playlist(fetch, url, &answered);
  if (!text) return fail(std::move(text).error());
  CoreResult<Url> base = playlist_base(answered);
  if (!base) return fail(std::move(base).error());

  if (is_master_playlist(*text)) {
    std::vector<MediaVariant> variants = parse_master_playlist(*text, *base);
    if (variants.empty()) {
      return fail(CoreError::invalid_operation("No variants found in HLS master playlist"));
    }
    return variants;
  }
  MediaVariant single;
  single.url = url;
  single.label = "Default";
  return std::vector<MediaVariant>{std::move(single)};
}

CoreResult<std::vector<std::string>> resolve_hls_segments(const MediaTextFetcher& fetch,
                                                          const MediaVariant& variant) {
  std::string answered;
  CoreResult<std::string> text = fetch_hls_playlist(fetch, variant.url, &answered);
  if (!text) return fail(std::move(text).error());
  CoreResult<Url> base = playlist_base(answered);
  if (!base) return fail(std::move(base).error());
  if (!is_master_playlist(*text)) return parse_media_playlist(*text, *base);

  const std::vector<MediaVariant> variants = parse_master_playlist(*text, *base);
  if (variants.empty()) return fail(CoreError::invalid_operation("Empty HLS master playlist"));
  const std::string& media_url = variants.front().url;
  std::string media_answered;
  CoreResult<std::string> media_text = fetch_hls_playlist(fetch, media_url, &media_answered);
  if (!media_text) return fail(std::move(media_text).error());
  // Only one level of master playlist is followed: a second one (the same
  // playlist again, or two that name each other) would hand out playlists
  // as if they were segments.
  if (is_master_playlist(*media_text)) {
    return fail(CoreError::invalid_operation(
        fmt::format("HLS master playlist leads to another master playlist: {}", media_url)));
  }
  CoreResult<Url> media_base = playlist_base(media_answered);
  if (!media_base) return fail(std::move(media_base).error());
  return parse_media_playlist(*media_text, *media_base);
}

}  // namespace velmora
