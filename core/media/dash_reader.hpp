#pragma once

// The DASH side of a media download: lists the Representations of a manifest
// as renditions and expands the chosen one into segment addresses. The
// listing and the expansion each fetch and read the manifest themselves; the
// expansion finds the chosen Representation again by height, bandwidth and
// codecs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/dash_manifest.hpp"
#include "core/media/media_text_fetch.hpp"
#include "core/media/media_variant.hpp"
#include "types/core_error.hpp"

namespace velmora {

// A template asking for more media segments than this is refused: the count
// follows from the manifest alone, and a hostile one could otherwise ask for
// billions of addresses.
inline constexpr std::uint64_t kMaxDashTemplateSegments = 500'000;

// The manifest text, unchecked. ServerError "Failed to fetch MPD: {url}" for
// a status outside 2xx. `final_url` as in fetch_media_text().
CoreResult<std::string> fetch_mpd(const MediaTextFetcher& fetch, const std::string& url,
                                  std::string* final_url = nullptr);

// Every Representation of the manifest at `url`, sorted; may be empty.
CoreResult<std::vector<MediaVariant>> list_dash_representations(const MediaTextFetcher& fetch,
                                                                const std::string& url);

// The chosen variant's segment addresses. A variant whose `url` is not a
// manifest (neither ending with ".mpd" nor holding ".mpd?") is the media
// itself. InvalidOperation "Could not find matching DASH representation"
// when no Representation equal to it yields an address, "Protected DASH
// streams are not supported" when it carries ContentProtection, "DASH
// segment timelines are not supported" when its template has a
// SegmentTimeline, and "The DASH manifest lists no media segments for this
// rendition" when its template yields the initialization segment alone.
CoreResult<std::vector<std::string>> resolve_dash_segments(const MediaTextFetcher& fetch,
                                                           const MediaVariant& variant);

// The chosen variant's segment addresses as resolve_dash_segments() gives
// them, and for a picture rendition those of the separate audio that goes
// with it (dash_audio_segment_urls()).
CoreResult<MediaTracks> resolve_dash_tracks(const MediaTextFetcher& fetch,
                                            const MediaVariant& variant);

// The listing and the expansion on a manifest already read.
CoreResult<std::vector<MediaVariant>> dash_variants(const MpdManifest& manifest,
                                                    const std::string& manifest_url);
CoreResult<std::vector<std::string>> dash_segment_urls(const MpdManifest& manifest,
                                                       const std::string& manifest_url,
                                                       const MediaVariant& variant);

// The separate audio for a chosen picture rendition: the first
// AdaptationSet (in document order) that holds an audio Representation, its
// Representation of the highest bandwidth (the first of equals), expanded as
// a chosen one is. Empty for an audio rendition, for one whose codecs name
// two streams (multiplexed: it carries its own sound) and for a manifest
// without audio.
CoreResult<std::vector<std::string>> dash_audio_segment_urls(const MpdManifest& manifest,
                                                             const std::string& manifest_url,
                                                             const MediaVariant& variant);

// "720p", "Audio 128kbps", "Audio", "96kbps", the id, or "Unknown".
std::string dash_representation_label(const MpdRepresentation& representation);

// Stable: video before audio, then height descending, then bandwidth
// descending; absent numbers count as 0.
void sort_representations(std::vector<MediaVariant>& variants);

// Replaces "$Number$", then "$RepresentationID$", then "$Bandwidth$"; the
// two numbers also with a width format ("$Number%05d$": zero-padded to five
// digits, as ffmpeg's dash muxer writes its templates); no other identifier
// (no $Time$, no "$$").
std::string expand_segment_template(std::string_view template_text, std::uint64_t number,
                                    std::string_view representation_id, std::uint64_t bandwidth);

// "http://" and "https://" references unchanged, others resolved against the
// manifest address: InvalidOperation "Bad base URL: {}" or "URL resolution
// failed: {}" with the URL parser's text.
CoreResult<std::string> resolve_dash_url(std::string_view manifest_url, std::string_view reference);

}  // namespace velmora
