#include "core/media/hls_playlist.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/media/decimal_number.hpp"
#include "core/media/unicode_text.hpp"

namespace velmora {
namespace {

constexpr std::string_view kVariantTag = "#EXT-X-STREAM-INF:";
constexpr std::string_view kRenditionTag = "#EXT-X-MEDIA:";

// An EXT-X-MEDIA audio rendition of a master playlist.
struct AudioRendition {
  std::string group;
  std::optional<std::string> uri;
  bool is_default = false;
  bool autoselect = false;
};

std::vector<std::string_view> playlist_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(trim_unicode_white_space(text.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool is_tag(std::string_view line, std::string_view tag) {
  return line.starts_with(tag) && (line.size() == tag.size() || line[tag.size()] == ':');
}

std::string_view tag_attributes(std::string_view line, std::string_view tag) {
  return line.size() > tag.size() ? line.substr(tag.size() + 1) : std::string_view();
}

// Segments this reader cannot join into a playable file: fetching them one
// by one and concatenating them gives bytes that no player reads.
std::optional<CoreError> unsupported_segments(std::string_view line) {
  if (is_tag(line, "#EXT-X-KEY")) {
    const std::optional<std::string> method =
        hls_attribute(tag_attributes(line, "#EXT-X-KEY"), "METHOD");
    if (method != "NONE") {
      return CoreError::invalid_operation("Encrypted HLS streams are not supported");
    }
  } else if (is_tag(line, "#EXT-X-BYTERANGE")) {
    return CoreError::invalid_operation("HLS byte-range segments are not supported");
  } else if (is_tag(line, "#EXT-X-MAP")) {
    return CoreError::invalid_operation("HLS streams with an initialization map are not supported");
  }
  return std::nullopt;
}

void read_resolution(std::string_view value, MediaVariant& variant) {
  const std::size_t x = value.find('x');
  if (x == std::string_view::npos || value.find('x', x + 1) != std::string_view::npos) return;
  variant.width = parse_decimal_u32(value.substr(0, x));
  variant.height = parse_decimal_u32(value.substr(x + 1));
}

std::vector<AudioRendition> audio_renditions(const std::vector<std::string_view>& lines,
                                             const Url& base) {
  std::vector<AudioRendition> renditions;
  for (std::string_view line : lines) {
    if (!line.starts_with(kRenditionTag)) continue;
    const std::string_view attributes = line.substr(kRenditionTag.size());
    if (hls_attribute(attributes, "TYPE") != "AUDIO") continue;
    auto group = hls_attribute(attributes, "GROUP-ID");
    if (!group) continue;
    AudioRendition rendition{.group = std::move(*group)};
    if (const auto uri = hls_attribute(attributes, "URI"); uri && !uri->empty()) {
      rendition.uri = resolve_hls_uri(base, *uri);
    }
    rendition.is_default = hls_attribute(attributes, "DEFAULT") == "YES";
    rendition.autoselect = hls_attribute(attributes, "AUTOSELECT") == "YES";
    renditions.push_back(std::move(rendition));
  }
  return renditions;
}

// The rendition a player would play for the group: the default one, else
// one it may select by itself, else the first. Without a URI it is carried
// in the variant's own segments.
std::optional<std::string> audio_url_for(const std::vector<AudioRendition>& renditions,
                                         std::string_view group) {
  const AudioRendition* chosen = nullptr;
  const auto rank = [](const AudioRendition& r) { return r.is_default ? 2 : r.autoselect ? 1 : 0; };
  for (const AudioRendition& rendition : renditions) {
    if (rendition.group != group) continue;
    if (chosen == nullptr || rank(rendition) > rank(*chosen)) chosen = &rendition;
  }
  return chosen == nullptr ? std::nullopt : chosen->uri;
}

MediaVariant variant_from_tag(std::string_view attributes, std::string url,
                              const std::vector<AudioRendition>& renditions) {
  MediaVariant variant;
  variant.url = std::move(url);
  if (const auto bandwidth = hls_attribute(attributes, "BANDWIDTH")) {
    variant.bandwidth = parse_decimal_u64(*bandwidth);
  }
  if (const auto resolution = hls_attribute(attributes, "RESOLUTION")) {
    read_resolution(*resolution, variant);
  }
  variant.codecs = hls_attribute(attributes, "CODECS");
  variant.label = hls_variant_label(variant);
  variant.audio_only = !variant.width && !variant.height;
  if (const auto group = hls_attribute(attributes, "AUDIO")) {
    variant.audio_url = audio_url_for(renditions, *group);
  }
  return variant;
}

}  // namespace

bool is_master_playlist(std::string_view text) {
  return text.find("#EXT-X-STREAM-INF") != std::string_view::npos;
}

std::vector<MediaVariant> parse_master_playlist(std::string_view text, const Url& base) {
  const std::vector<std::string_view> lines = playlist_lines(text);
  const std::vector<AudioRendition> renditions = audio_renditions(lines, base);
  std::vector<MediaVariant> variants;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kVariantTag)) continue;
    std::size_t uri = i + 1;
    while (uri < lines.size() && (lines[uri].empty() || lines[uri].starts_with('#'))) ++uri;
    if (uri == lines.size()) break;
    variants.push_back(variant_from_tag(lines[i].substr(kVariantTag.size()),
                                        resolve_hls_uri(base, lines[uri]), renditions));
    i = uri;
  }
  sort_variants_by_bandwidth(variants);
  return variants;
}

CoreResult<std::vector<std::string>> parse_media_playlist(std::string_view text, const Url& base) {
  std::vector<std::string> segments;
  for (std::string_view line : playlist_lines(text)) {
    if (line.empty()) continue;
    if (line.starts_with('#')) {
      if (auto refusal = unsupported_segments(line)) return fail(std::move(*refusal));
      continue;
    }
    segments.push_back(resolve_hls_uri(base, line));
  }
  return segments;
}

std::optional<std::string> hls_attribute(std::string_view attributes, std::string_view name) {
  if (attributes.empty()) return std::nullopt;
  std::vector<std::string> items(1);
  bool quoted = false;
  for (char c : attributes) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  for (const std::string& item : items) {
    const std::string_view trimmed = trim_unicode_white_space(item);
    if (!trimmed.starts_with(name) || trimmed.size() == name.size() ||
        trimmed[name.size()] != '=') {
      continue;
    }
    std::string_view value = trimmed.substr(name.size() + 1);
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::string resolve_hls_uri(const Url& base, std::string_view reference) {
  if (reference.starts_with("http://") || reference.starts_with("https://")) {
    return std::string(reference);
  }
  const std::optional<Url> resolved = base.join(reference);
  return resolved ? resolved->href() : std::string(reference);
}

void sort_variants_by_bandwidth(std::vector<MediaVariant>& variants) {
  std::stable_sort(variants.begin(), variants.end(), [](const auto& a, const auto& b) {
    return a.bandwidth.value_or(0) > b.bandwidth.value_or(0);
  });
}

std::string hls_variant_label(const MediaVariant& variant) {
  if (variant.height) return fmt::format("{}p", *variant.height);
  if (variant.bandwidth && *variant.bandwidth <= 1'000'000) {
    return fmt::format("{} kbps", *variant.bandwidth / 1000);
  }
  if (variant.bandwidth) {
    return fmt::format("{:.1f} Mbps", static_cast<double>(*variant.bandwidth) / 1'000'000.0);
  }
  return "Unknown";
}

}  // namespace velmora
