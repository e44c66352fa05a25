#pragma once

// The HLS side of a media download: lists the renditions of a playlist
// address and expands the chosen one into segment addresses. Requests go
// through the download's fetcher one after another; nothing is logged,
// retried or cached between the listing and the expansion.

#include <string>
#include <vector>

#include "core/media/media_text_fetch.hpp"
#include "core/media/media_variant.hpp"
#include "types/core_error.hpp"

namespace velmora {

// The playlist text, unchanged. ServerError "Failed to fetch HLS playlist:
// {url}" for a status outside 2xx; InvalidOperation "URL does not contain a
// valid HLS playlist (got {} bytes, starts with {:?})" unless the text
// starts with "#EXTM3U" after white space. `final_url` as in
// fetch_media_text().
CoreResult<std::string> fetch_hls_playlist(const MediaTextFetcher& fetch, const std::string& url,
                                           std::string* final_url = nullptr);

// Never empty: the variants of a master playlist, or for a media playlist
// one "Default" variant with `url` exactly as given. Relative addresses
// resolve against the address that answered, after redirects.
CoreResult<std::vector<MediaVariant>> list_hls_variants(const MediaTextFetcher& fetch,
                                                        const std::string& url);

// The segment addresses of the chosen variant (only its `url` is read),
// following at most one level of master playlist: a master playlist that
// leads to a master again fails (InvalidOperation). May be empty.
CoreResult<std::vector<std::string>> resolve_hls_segments(const MediaTextFetcher& fetch,
                                                          const MediaVariant& variant);

}  // namespace velmora
