#pragma once

// How the engine tells a streaming download (an HLS playlist or a DASH
// manifest) from an ordinary file, by its address alone. Add, resume,
// retry, pause and cancel all route on this test.

#include <optional>
#include <string_view>

namespace velmora {

enum class MediaProtocol { direct, hls, dash };

// "direct", "hls", "dash".
const char* media_protocol_text(MediaProtocol protocol);

// "Direct", "HLS", "DASH": how log lines and messages name a stream's kind.
const char* media_protocol_name(MediaProtocol protocol);

// The address before its first "?", lower-cased (full Unicode): ending in
// ".m3u8" or holding ".m3u8/" is hls; else ending in ".mpd" or holding
// ".mpd/" is dash; anything else is no stream. A fragment is not cut, so an
// extension followed by "#..." does not count.
std::optional<MediaProtocol> detect_media_protocol(std::string_view address);

bool is_streaming_url(std::string_view address);

}  // namespace velmora
