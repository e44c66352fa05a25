#pragma once

// One selectable rendition of a stream, as the HLS and DASH readers list it
// and the media download start chooses it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct MediaVariant {
  // Absolute: an HLS media playlist; for DASH the manifest, or the
  // Representation's own file when it names one.
  std::string url;
  // Shown when choosing: "720p", "2.6 Mbps", "Audio 128kbps", "Default".
  std::string label;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> width;
  // Declared peak bit rate, bits per second.
  std::optional<std::uint64_t> bandwidth;
  // As declared, commas included.
  std::optional<std::string> codecs;
  // The readers never know it.
  std::optional<std::uint64_t> estimated_size;
  bool audio_only = false;
  // The DASH Representation or its AdaptationSet carries ContentProtection.
  // Only for the expansion's early refusal: not part of the rendition's JSON
  // form, whose keys are the fields above.
  bool content_protected = false;
  // An HLS variant's audio rendition when it is a playlist of its own (the
  // variant's segments then carry no sound). Not part of the JSON form.
  std::optional<std::string> audio_url;
  // A DASH Representation that is one file of its own (`url` names it, not
  // the manifest): the manifest it was listed from, which names the
  // separate audio that goes with it. Not part of the JSON form.
  std::optional<std::string> manifest_url;

  bool operator==(const MediaVariant&) const = default;
};

// The segment addresses of a chosen rendition, and those of the separate
// audio rendition that goes with it: empty when the rendition's own
// segments carry the sound, or the stream has none.
struct MediaTracks {
  std::vector<std::string> segments;
  std::vector<std::string> audio_segments;
  // The stream has a separate sound whose rendition names no address the
  // reader can fetch: the picture is saved without it, and says so.
  bool audio_unreadable = false;
};

// The rendition of an address that is the media itself: "Direct".
MediaVariant direct_media_variant(std::string url);

}  // namespace velmora
