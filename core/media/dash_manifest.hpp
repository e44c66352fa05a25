#pragma once

// Reading an MPEG-DASH manifest (MPD, ISO/IEC 23009-1) as far as the media
// download needs it: the presentation duration, AdaptationSet and
// Representation attributes, SegmentTemplate with a fixed segment duration,
// SegmentList and a Representation's BaseURL text. Periods are not told
// apart; a SegmentTimeline is only noted on its template (its entries are
// not read), and SegmentBase and the manifest type are ignored.
//
// The manifest is read in one pass of libxml2's pull reader, building only
// the records below. The reader never touches the network, never loads a
// DTD and expands no entity beyond the five predefined ones and numeric
// character references: a text or attribute that refers to any other entity
// is passed over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/core_error.hpp"

namespace velmora {

// The SegmentTemplate values, as an AdaptationSet holds them and its
// Representations inherit and override them.
struct MpdSegmentTemplate {
  std::optional<std::string> media_template;
  std::optional<std::string> initialization_template;
  // The number of the first media segment: 1 unless the manifest says
  // otherwise, and 0 when it says 0 (ffmpeg and packagers number from 0).
  std::uint64_t start_number = 1;
  std::uint64_t timescale = 0;
  // In timescale units.
  std::uint64_t segment_duration = 0;
  // A SegmentTimeline inside: its segments are not read, so the template
  // alone cannot list them.
  bool has_timeline = false;

  bool operator==(const MpdSegmentTemplate&) const = default;
};

struct MpdRepresentation {
  std::optional<std::string> id;
  std::optional<std::uint64_t> bandwidth;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // Own attribute, else the AdaptationSet's when the Representation starts.
  std::optional<std::string> codecs;
  std::optional<std::string> mime_type;
  // The last non-empty text read while the Representation is open.
  std::optional<std::string> base_url;
  std::vector<std::string> segment_urls;
  MpdSegmentTemplate segment_template;
  // A ContentProtection element inside the Representation.
  bool content_protected = false;

  bool operator==(const MpdRepresentation&) const = default;
};

struct MpdAdaptationSet {
  std::vector<MpdRepresentation> representations;
  std::optional<std::string> mime_type;
  std::optional<std::string> codecs;
  MpdSegmentTemplate segment_template;
  // A ContentProtection element directly inside the AdaptationSet.
  bool content_protected = false;

  bool operator==(const MpdAdaptationSet&) const = default;
};

struct MpdManifest {
  // In document order, those of every Period together.
  std::vector<MpdAdaptationSet> adaptation_sets;
  // mediaPresentationDuration; 0 when absent.
  double duration_seconds = 0;
};

// InvalidOperation "MPD XML parse error: {}" when the XML reader rejects the
// text; unreadable numbers and unknown elements never fail.
CoreResult<MpdManifest> parse_mpd(std::string_view text);

// An ISO 8601 duration as manifests write it ("PT1H30M", "PT2M10.5S") in
// seconds. Hours, minutes and seconds are read; a day part spoils its group
// and a month count counts as minutes, so P1DT2H gives 0 and P1M 60.
double mpd_duration_seconds(std::string_view value);

}  // namespace velmora
