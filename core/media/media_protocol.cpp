/*
 * Classifies an address as HLS or DASH by text matching alone, and gives each protocol its two
 * spellings. detect_media_protocol() never answers `direct`: an ordinary address yields nullopt,
 * which is_streaming_url() turns into false.
 */
#include "core/media/media_protocol.hpp"

#include <string>

#include "types/unicode_lowercase.hpp"

namespace velmora {

const char* media_protocol_text(MediaProtocol protocol) {
  switch (protocol) {
    case MediaProtocol::direct:
      return "direct";
    case MediaProtocol::hls:
      return "hls";
    case MediaProtocol::dash:
      return "dash";
  }
  // Reached only by a value outside the enumerators.
  return "direct";
}

const char* media_protocol_name(MediaProtocol protocol) {
  switch (protocol) {
    case MediaProtocol::direct:
      return "Direct";
    case MediaProtocol::hls:
      return "HLS";
    case MediaProtocol::dash:
      return "DASH";
  }
  return "Direct";
}

std::optional<MediaProtocol> detect_media_protocol(std::string_view address) {
  const std::string_view before_query = address.substr(0, address.find('?'));
  const std::string lowered = unicode_lowercase(before_query);
  const std::string_view text = lowered;
  // HLS is tested first, so "/live.m3u8/x.mpd" is hls, and "/a/Index.M3U8?x=1" matches once cut
  // and lowered.
  if (text.ends_with(".m3u8") || text.find(".m3u8/") != std::string_view::npos) {
    return MediaProtocol::hls;
  }
  if (text.ends_with(".mpd") || text.find(".mpd/") != std::string_view::npos) {
    return MediaProtocol::dash;
  }
  return std::nullopt;
}

bool is_streaming_url(std::string_view address) {
  return detect_media_protocol(address).has_value();
}

}  // namespace velmora
