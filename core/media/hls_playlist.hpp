#pragma once

// Reading HLS playlist texts (RFC 8216) as far as the media download needs
// them: the variant tags of a master playlist with bandwidth, resolution,
// codecs and audio rendition, and the URI lines of a media playlist. Pure
// functions on text that hls_reader.hpp has fetched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/media_variant.hpp"
#include "types/core_error.hpp"
#include "types/url.hpp"

namespace velmora {

// A plain substring test for "#EXT-X-STREAM-INF", wherever it stands.
bool is_master_playlist(std::string_view text);

// One variant per "#EXT-X-STREAM-INF:" tag that is followed by a URI line,
// the URI resolved against `base`, sorted by sort_variants_by_bandwidth. A
// variant whose AUDIO group names an "#EXT-X-MEDIA:TYPE=AUDIO" rendition
// with a URI gets that playlist as `audio_url`: the group's DEFAULT=YES
// rendition, else its AUTOSELECT=YES one, else its first.
std::vector<MediaVariant> parse_master_playlist(std::string_view text, const Url& base);

// The URI lines in order, resolved against `base`. Tags are not interpreted,
// except that segments which could not be joined into a playable file are
// refused with InvalidOperation: an EXT-X-KEY whose METHOD is not NONE
// ("Encrypted HLS streams are not supported"), EXT-X-BYTERANGE ("HLS
// byte-range segments are not supported") and EXT-X-MAP ("HLS streams with
// an initialization map are not supported").
CoreResult<std::vector<std::string>> parse_media_playlist(std::string_view text, const Url& base);

// The value of `name` in an attribute list ("BANDWIDTH=1280000,CODECS=\"a,b\""),
// with surrounding double quotes removed; commas inside quotes stay.
std::optional<std::string> hls_attribute(std::string_view attributes, std::string_view name);

// References that start with "http://" or "https://" come back unchanged,
// others resolved against `base`; one that does not resolve also comes
// back unchanged.
std::string resolve_hls_uri(const Url& base, std::string_view reference);

// Stable, by bandwidth descending; an absent bandwidth counts as 0.
void sort_variants_by_bandwidth(std::vector<MediaVariant>& variants);

// "720p", "800 kbps", "2.6 Mbps" or "Unknown".
std::string hls_variant_label(const MediaVariant& variant);

}  // namespace velmora
