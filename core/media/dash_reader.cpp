/*
 * Lists the renditions of a DASH manifest and turns a chosen one into segment addresses for
 * picture and sound. The functions taking a MediaTextFetcher obtain and parse the manifest, then
 * pass it on, with the address that answered, to those working on a parsed MpdManifest. There
 * representation_urls() picks the source of the addresses, template_urls() expands a template, and
 * a ManifestBase makes each reference absolute. Errors travel up as results, while an empty list
 * is no error at the lower levels: it means that a Representation names no address, and the caller
 * decides what follows.
 */
#include "core/media/dash_reader.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "types/url.hpp"

namespace velmora {
namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the
// placeholder is not expanded again and the loop ends. The searched text must not be empty, as an
// empty one matches everywhere.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

// "$<name>$" and "$<name>%0<width>d$" become `value`, the latter padded
// with zeros to <width> digits (at most 32: a template is a short text).
void replace_number(std::string& text, std::string_view name, std::uint64_t value) {
  // Example: "seg-$Number%05d$.m4s" with 42 finds "$Number", reads width 5, pads "42" to "00042"
  // and gives "seg-00042.m4s".
  const std::string digits = std::to_string(value);
  // The closing "$" is left out so that one search finds both the plain and the padded form.
  const std::string opening = fmt::format("${}", name);
  for (std::size_t pos = text.find(opening); pos != std::string::npos;
       pos = text.find(opening, pos)) {
    const std::size_t after = pos + opening.size();
    // Stays npos until a complete placeholder has been recognised.
    std::size_t end = std::string::npos;
    std::size_t width = 0;
    if (after < text.size() && text[after] == '$') {
      end = after + 1;
    } else if (text.compare(after, 2, "%0") == 0) {
      std::size_t i = after + 2;
      // The width test stops the loop as soon as the limit is passed, so a long run of digits
      // cannot overflow the number: it never exceeds 329.
      while (i < text.size() && text[i] >= '0' && text[i] <= '9' && width <= 32) {
        width = width * 10 + static_cast<std::size_t>(text[i] - '0');
        ++i;
      }
      // Needs at least one width digit and the closing "d$"; "$Number%0d$" is not taken for a
      // placeholder.
      if (i > after + 2 && width <= 32 && text.compare(i, 2, "d$") == 0) end = i + 2;
    }
    if (end == std::string::npos) {
      // Something else that merely begins alike, such as "$Numbers$", stays as it is, and the
      // search goes on behind the opening.
      pos = after;
      continue;
    }
    // The width is a minimum: 123456 with width 5 keeps its six digits.
    const std::string padded =
        digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
    text.replace(pos, end - pos, padded);
    pos += padded.size();
  }
}

// Decides whether a variant is expanded through its manifest or taken as a media file of its own.
bool names_manifest(std::string_view url) {
  return url.ends_with(".mpd") || url.find(".mpd?") != std::string_view::npos;
}

// A Representation without a MIME type does not count as audio, so it is listed among the
// pictures.
bool is_audio(const std::optional<std::string>& mime_type) {
  return mime_type && mime_type->starts_with("audio");
}

// resolve_dash_url with the manifest address parsed once, for templates that
// expand to many thousands of addresses.
class ManifestBase {
 public:
  // A manifest address that does not parse is kept as an error and not reported yet, because
  // absolute references resolve without it. It comes up at the first relative one.
  explicit ManifestBase(std::string_view manifest_url) : base_(Url::parse_or_error(manifest_url)) {}

  CoreResult<std::string> resolve(std::string_view reference) const {
    if (reference.starts_with("http://") || reference.starts_with("https://")) {
      return std::string(reference);
    }
    if (!base_) {
      return fail(CoreError::invalid_operation(
          fmt::format("Bad base URL: {}", url_error_message(base_.error()))));
    }
    Result<Url, UrlError> resolved = base_->join_or_error(reference);
    if (!resolved) {
      return fail(CoreError::invalid_operation(
          fmt::format("URL resolution failed: {}", url_error_message(resolved.error()))));
    }
    return resolved->href();
  }

 private:
  Result<Url, UrlError> base_;
};

// Adds to the list only on success; on failure the callers return the error and drop what they had
// gathered.
CoreStatus append_resolved(const ManifestBase& base, std::string_view reference,
                           std::vector<std::string>& urls) {
  CoreResult<std::string> url = base.resolve(reference);
  if (!url) return fail(std::move(url).error());
  urls.push_back(std::move(url).value());
  return Unit{};
}

// Gives the initialization address first, if there is one, then the media addresses in ascending
// number. The media template is dereferenced without a test, so the caller must have checked that
// it is set, as representation_urls() does.
CoreResult<std::vector<std::string>> template_urls(const MpdRepresentation& representation,
                                                   double duration_seconds,
                                                   const ManifestBase& base) {
  const MpdSegmentTemplate& segments = representation.segment_template;
  std::vector<std::string> urls;
  const std::string id = representation.id.value_or("1");
  const std::uint64_t bandwidth = representation.bandwidth.value_or(0);
  // An unstated timescale is stored as 0; taken as 1, it makes the segment duration count in
  // seconds and avoids a division by zero.
  const double timescale = segments.timescale == 0 ? 1.0 : static_cast<double>(segments.timescale);

  if (segments.initialization_template) {
    const std::string init =
        expand_segment_template(*segments.initialization_template, 0, id, bandwidth);
    if (auto status = append_resolved(base, init, urls); !status) return fail(status.error());
  }
  // Without both durations there is no way to tell how many segments exist, so no media address is
  // produced; representation_urls() deals with that outcome.
  if (duration_seconds > 0 && segments.segment_duration != 0) {
    const double per_segment = static_cast<double>(segments.segment_duration) / timescale;
    // Rounds up so that a shorter last segment is included: 4000 ticks at timescale 1000 are 4
    // seconds, and 10 seconds of media give 2.5, hence 3 segments.
    const double count = std::ceil(duration_seconds / per_segment);
    // Tested before the casts below, since converting a double too large for the integer type is
    // undefined. The negated form would also refuse a NaN, for which every ordered comparison is
    // false.
    if (!(count <= static_cast<double>(kMaxDashTemplateSegments))) {
      return fail(CoreError::invalid_operation(fmt::format(
          "DASH segment template lists more than {} segments", kMaxDashTemplateSegments)));
    }
    std::uint64_t number = segments.start_number;
    urls.reserve(urls.size() + static_cast<std::size_t>(count));
    // The loop counts segments while the number runs along from the template's start: start 0 and
    // count 3 give 0, 1 and 2.
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i, ++number) {
      const std::string media =
          expand_segment_template(*segments.media_template, number, id, bandwidth);
      if (auto status = append_resolved(base, media, urls); !status) return fail(status.error());
    }
  }
  return urls;
}

// The first of template, segment list and base URL that yields an address.
// A template that cannot be followed is refused rather than passed over:
// its initialization segment alone remuxes into a file without a stream,
// which would look like a finished download.
CoreResult<std::vector<std::string>> representation_urls(const MpdRepresentation& representation,
                                                         double duration_seconds,
                                                         const ManifestBase& base) {
  const MpdSegmentTemplate& segment_template = representation.segment_template;
  // A template that states only an initialization segment does not count as a source, and the
  // segment list and base URL are tried instead.
  if (segment_template.media_template) {
    if (segment_template.has_timeline) {
      return fail(CoreError::invalid_operation("DASH segment timelines are not supported"));
    }
    CoreResult<std::vector<std::string>> urls =
        template_urls(representation, duration_seconds, base);
    if (!urls) return urls;
    // The subtraction cannot go below zero, because a successful template_urls() has added the
    // initialization address whenever the template names one.
    const std::size_t media_count =
        urls->size() - (segment_template.initialization_template ? 1 : 0);
    if (media_count == 0 && !urls->empty()) {
      return fail(CoreError::invalid_operation(
          "The DASH manifest lists no media segments for this rendition"));
    }
    // With neither initialization nor media addresses the template gave nothing at all, and the
    // next source gets its turn.
    if (!urls->empty()) return urls;
  }
  std::vector<std::string> urls;
  if (!representation.segment_urls.empty()) {
    for (const std::string& reference : representation.segment_urls) {
      if (auto status = append_resolved(base, reference, urls); !status) {
        return fail(status.error());
      }
    }
    return urls;
  }
  // The base URL stands for the whole rendition as one file. If it is missing too, the list
  // returned is empty.
  if (representation.base_url) {
    if (auto status = append_resolved(base, *representation.base_url, urls); !status) {
      return fail(status.error());
    }
  }
  return urls;
}

CoreError protected_stream() {
  return CoreError::invalid_operation("Protected DASH streams are not supported");
}

// A Representation whose codecs name two streams is multiplexed: its own
// segments carry the sound.
bool carries_own_sound(const MediaVariant& variant) {
  // "avc1.64001f,mp4a.40.2" names picture and sound. Absent codecs count as no sound of its own,
  // so separate audio is looked for.
  return variant.codecs && variant.codecs->find(',') != std::string::npos;
}

// The manifest together with the address that answered the request; relative references need the
// latter, which may differ from the address asked for.
struct ReadManifest {
  MpdManifest manifest;
  std::string answered;
};

CoreResult<ReadManifest> read_manifest(const MediaTextFetcher& fetch, const std::string& url) {
  ReadManifest read;
  CoreResult<std::string> text = fetch_mpd(fetch, url, &read.answered);
  if (!text) return fail(std::move(text).error());
  CoreResult<MpdManifest> manifest = parse_mpd(*text);
  if (!manifest) return fail(std::move(manifest).error());
  read.manifest = std::move(manifest).value();
  return read;
}

// The first AdaptationSet holding audio and its Representation of the
// highest bandwidth (the first of equals), for a chosen picture; none for
// an audio rendition, one that carries its own sound, or a manifest
// without audio.
struct SeparateAudio {
  // Both point into the manifest that was searched, so they are valid only as long as it lives
  // unchanged. Null means that no separate audio applies.
  const MpdAdaptationSet* set = nullptr;
  const MpdRepresentation* representation = nullptr;
};

SeparateAudio separate_audio_for(const MpdManifest& manifest, const MediaVariant& variant) {
  if (variant.audio_only || carries_own_sound(variant)) return {};
  for (const MpdAdaptationSet& set : manifest.adaptation_sets) {
    const MpdRepresentation* best = nullptr;
    for (const MpdRepresentation& representation : set.representations) {
      // Tested on each Representation, whose own mimeType may differ from that of its set.
      if (!is_audio(representation.mime_type)) continue;
      // The strict comparison keeps the earlier of two equals; a missing bandwidth counts as 0.
      if (best == nullptr || representation.bandwidth.value_or(0) > best->bandwidth.value_or(0)) {
        best = &representation;
      }
    }
    // The first set with audio settles the choice, even if a later set offers a higher bandwidth.
    if (best != nullptr) return {&set, best};
  }
  return {};
}

}  // namespace

CoreResult<std::string> fetch_mpd(const MediaTextFetcher& fetch, const std::string& url,
                                  std::string* final_url) {
  return fetch_media_text(fetch, url, "Failed to fetch MPD", final_url);
}

CoreResult<std::vector<MediaVariant>> list_dash_representations(const MediaTextFetcher& fetch,
                                                                const std::string& url) {
  std::string answered;
  CoreResult<std::string> text = fetch_mpd(fetch, url, &answered);
  if (!text) return fail(std::move(text).error());
  CoreResult<MpdManifest> manifest = parse_mpd(*text);
  if (!manifest) return fail(std::move(manifest).error());
  // Relative addresses resolve against the address that answered; a
  // variant read from the manifest itself keeps the address asked for,
  // which a later start asks again.
  CoreResult<std::vector<MediaVariant>> variants = dash_variants(*manifest, answered);
  if (!variants) return variants;
  for (MediaVariant& variant : *variants) {
    if (variant.url == answered) variant.url = url;
    // Set only where the Representation has a base URL; resolve_dash_tracks() goes back to this
    // address to find the sound.
    if (variant.manifest_url) variant.manifest_url = url;
  }
  return variants;
}

CoreResult<std::vector<std::string>> resolve_dash_segments(const MediaTextFetcher& fetch,
                                                           const MediaVariant& variant) {
  // Known from the listing; the media-file road below never reads the
  // manifest again.
  if (variant.content_protected) return fail(protected_stream());
  if (!names_manifest(variant.url)) return std::vector<std::string>{variant.url};
  CoreResult<ReadManifest> read = read_manifest(fetch, variant.url);
  if (!read) return fail(std::move(read).error());
  return dash_segment_urls(read->manifest, read->answered, variant);
}

CoreResult<MediaTracks> resolve_dash_tracks(const MediaTextFetcher& fetch,
                                            const MediaVariant& variant) {
  if (variant.content_protected) return fail(protected_stream());
  // A Representation that is one file of its own needs nothing from the
  // manifest for its picture, but its sound is named there.
  const bool own_file = !names_manifest(variant.url);
  // With no manifest to ask, the sound cannot be looked up, and the file alone is the result.
  if (own_file && !variant.manifest_url) return MediaTracks{.segments = {variant.url}};
  CoreResult<ReadManifest> read =
      read_manifest(fetch, own_file ? *variant.manifest_url : variant.url);
  if (!read) return fail(std::move(read).error());
  MediaTracks tracks;
  // The file's address is already resolved, so only the audio below is taken from the manifest.
  if (own_file) {
    tracks.segments = {variant.url};
  } else {
    CoreResult<std::vector<std::string>> segments =
        dash_segment_urls(read->manifest, read->answered, variant);
    if (!segments) return fail(std::move(segments).error());
    tracks.segments = std::move(segments).value();
  }
  CoreResult<std::vector<std::string>> audio =
      dash_audio_segment_urls(read->manifest, read->answered, variant);
  // An audio failure, for instance protected sound, fails the whole request instead of delivering
  // a silent picture.
  if (!audio) return fail(std::move(audio).error());
  tracks.audio_segments = std::move(audio).value();
  // Tells a manifest that has separate audio but gives no address for it from one without such
  // audio; the segment list is empty in both cases.
  tracks.audio_unreadable =
      tracks.audio_segments.empty() && separate_audio_for(read->manifest, variant).representation;
  return tracks;
}

CoreResult<std::vector<std::string>> dash_audio_segment_urls(const MpdManifest& manifest,
                                                             const std::string& manifest_url,
                                                             const MediaVariant& variant) {
  const SeparateAudio audio = separate_audio_for(manifest, variant);
  // Nothing to fetch separately is a normal outcome, hence an empty list and no error.
  if (audio.representation == nullptr) return std::vector<std::string>{};
  if (audio.representation->content_protected || audio.set->content_protected) {
    return fail(protected_stream());
  }
  return representation_urls(*audio.representation, manifest.duration_seconds,
                             ManifestBase(manifest_url));
}

CoreResult<std::vector<MediaVariant>> dash_variants(const MpdManifest& manifest,
                                                    const std::string& manifest_url) {
  const ManifestBase base(manifest_url);
  std::vector<MediaVariant> variants;
  for (const MpdAdaptationSet& set : manifest.adaptation_sets) {
    for (const MpdRepresentation& representation : set.representations) {
      MediaVariant variant;
      // With a base URL the variant points at its own address and remembers the manifest;
      // otherwise it points at the manifest, to be expanded later.
      if (representation.base_url) {
        CoreResult<std::string> url = base.resolve(*representation.base_url);
        if (!url) return fail(std::move(url).error());
        variant.url = std::move(url).value();
        variant.manifest_url = manifest_url;
      } else {
        variant.url = manifest_url;
      }
      variant.label = dash_representation_label(representation);
      variant.width = representation.width;
      variant.height = representation.height;
      variant.bandwidth = representation.bandwidth;
      variant.codecs = representation.codecs;
      variant.audio_only = is_audio(representation.mime_type);
      // Protection on either level marks the variant, which lets the resolve functions refuse it
      // without fetching anything.
      variant.content_protected = representation.content_protected || set.content_protected;
      variants.push_back(std::move(variant));
    }
  }
  // Sorted once all sets are gathered, since the order runs across set boundaries.
  sort_representations(variants);
  return variants;
}

CoreResult<std::vector<std::string>> dash_segment_urls(const MpdManifest& manifest,
                                                       const std::string& manifest_url,
                                                       const MediaVariant& variant) {
  const ManifestBase base(manifest_url);
  for (const MpdAdaptationSet& set : manifest.adaptation_sets) {
    for (const MpdRepresentation& representation : set.representations) {
      // All three values must agree, and an absent value matches only an absent one.
      if (representation.height != variant.height ||
          representation.bandwidth != variant.bandwidth ||
          representation.codecs != variant.codecs) {
        continue;
      }
      // Checked here as well as on the variant, because the manifest may have been read again
      // since the listing.
      if (representation.content_protected || set.content_protected) {
        return fail(protected_stream());
      }
      CoreResult<std::vector<std::string>> urls =
          representation_urls(representation, manifest.duration_seconds, base);
      // An error or a non-empty list ends the search. An empty list lets it go on to the next
      // Representation with the same three values.
      if (!urls || !urls->empty()) return urls;
    }
  }
  return fail(CoreError::invalid_operation("Could not find matching DASH representation"));
}

// Height comes before the MIME type and bandwidth, the id only when all of these say nothing. The
// division drops the remainder, so 128500 gives "Audio 128kbps".
std::string dash_representation_label(const MpdRepresentation& representation) {
  if (representation.height) return fmt::format("{}p", *representation.height);
  if (is_audio(representation.mime_type)) {
    if (representation.bandwidth) {
      return fmt::format("Audio {}kbps", *representation.bandwidth / 1000);
    }
    return "Audio";
  }
  if (representation.bandwidth) return fmt::format("{}kbps", *representation.bandwidth / 1000);
  if (representation.id) return *representation.id;
  return "Unknown";
}

void sort_representations(std::vector<MediaVariant>& variants) {
  // Each rule applies only when the ones before it tie: 720p at 3000000 comes before 720p at
  // 1500000, and audio at 128000 follows both. Full ties keep document order.
  std::stable_sort(variants.begin(), variants.end(), [](const auto& a, const auto& b) {
    if (a.audio_only != b.audio_only) return !a.audio_only;
    if (a.height.value_or(0) != b.height.value_or(0)) {
      return a.height.value_or(0) > b.height.value_or(0);
    }
    return a.bandwidth.value_or(0) > b.bandwidth.value_or(0);
  });
}

std::string expand_segment_template(std::string_view template_text, std::uint64_t number,
                                    std::string_view representation_id, std::uint64_t bandwidth) {
  // Works on a copy, so the same template can be expanded again for the next number.
  // "$RepresentationID$/$Number%05d$.m4s" with id "v1" and number 7 gives "v1/00007.m4s". The
  // number is filled in before the id, so a "$Number$" within an id stays as it is.
  std::string text(template_text);
  replace_number(text, "Number", number);
  replace_all(text, "$RepresentationID$", representation_id);
  replace_number(text, "Bandwidth", bandwidth);
  return text;
}

CoreResult<std::string> resolve_dash_url(std::string_view manifest_url,
                                         std::string_view reference) {
  // Parses the manifest address on each call; code resolving many references keeps one
  // ManifestBase instead.
  return ManifestBase(manifest_url).resolve(reference);
}

}  // namespace velmora
