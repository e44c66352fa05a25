// Mutated playlists and manifests must never crash the readers, hang them or
// break the promises their results make. The generator is seeded, so a
// failure reproduces.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/dash_reader.hpp"
#include "core/media/hls_playlist.hpp"
#include "core/media/hls_reader.hpp"
#include "core/media/media_names.hpp"
#include "core/media/text_decoding.hpp"
#include "core/media/unicode_text.hpp"
#include "tests/core/media/fake_media_fetcher.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

// Playlists get this many inputs per seed and manifests twice as many, so two seeds each give 2000
// and 4000 inputs.
constexpr int kInputsPerSeed = 1000;

using Tokens = std::vector<std::string_view>;

// Besides playlist syntax there are byte order marks, bytes that are not valid UTF-8 and a number
// too large for 64 bits, to reach the decoding and overflow paths.
const Tokens kPlaylistTokens = {"#EXT-X-STREAM-INF:",
                                "#EXTM3U",
                                "#EXT-X-KEY:METHOD=AES-128",
                                "#EXT-X-MAP:URI=\"i\"",
                                "BANDWIDTH=",
                                "RESOLUTION=1x2",
                                "CODECS=\"a,b\"",
                                "\"",
                                ",",
                                "\n",
                                "\r\n",
                                "../",
                                "//",
                                "https://",
                                "?q",
                                "\xFF",
                                "\xEF\xBB\xBF",
                                "\xFE\xFF",
                                "\xC3",
                                "99999999999999999999"};

// Mostly changes that keep the markup well-formed, so that most inputs reach
// the Representation logic rather than the XML reader's error path.
const Tokens kManifestTokens = {"0",
                                "9",
                                "PT",
                                "H",
                                "M",
                                "S",
                                ".",
                                "-",
                                "+",
                                " ",
                                "x",
                                "$Number$",
                                "$RepresentationID$",
                                "$Bandwidth$",
                                "../",
                                "//",
                                "https://",
                                ".mpd",
                                "audio/",
                                "&amp;",
                                "&#51;",
                                "\xFF",
                                "\xC3",
                                "99999999999999999999",
                                "<ContentProtection/>",
                                "<SegmentURL media=\"z\"/>",
                                "<Representation id=\"n\"/>",
                                "<SegmentList>",
                                "</SegmentList>",
                                "<BaseURL>b</BaseURL>",
                                "<SegmentTemplate media=\"t$Number$\" duration=\"1\"/>",
                                "<",
                                "&e;",
                                "]]>"};

// Turns a valid seed text into a damaged one. A single random engine runs through all calls, so
// each input depends on every draw before it: adding, removing or reordering a pick changes all
// later inputs.
class Mutator {
 public:
  // `into_values`: tokens go at the start of an attribute value or of a
  // text, where they keep the markup well-formed more often than not.
  Mutator(std::uint32_t seed, const Tokens& tokens, bool into_values)
      : random_(seed), tokens_(tokens), into_values_(into_values) {}

  // Works on its own copy, so the seed stays intact for the next call. Each of the one to three
  // rounds damages the result of the round before.
  std::string mutate(std::string text) {
    const int rounds = pick(1, 3);
    for (int i = 0; i < rounds; ++i) {
      // The upper bound is the size itself, so text can also be added at the very end. insert,
      // erase and substr accept that position; only the byte overwrite below has to check for it.
      const std::size_t at =
          text.empty() ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(text.size())));
      // With into_values_, six rounds in ten insert a token outright and the other four draw from
      // all six changes, two of which also insert: 0.6 + 0.4 * 2/6, about 73 percent. Without it
      // the share is one third.
      const int change = into_values_ && pick(0, 9) < 6 ? 1 : pick(0, 5);
      switch (change) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(pick(0, 255));
          break;
        case 1:
        case 2:
          text.insert(
              into_values_ ? value_position(text) : at,
              tokens_[static_cast<std::size_t>(pick(0, static_cast<int>(tokens_.size()) - 1))]);
          break;
        case 3:
          // erase stops at the end of the text, so a count that reaches past it is harmless.
          text.erase(at, static_cast<std::size_t>(pick(1, 8)));
          break;
        case 4:
          // Repeats up to 64 bytes in place, which yields doubled tags, attributes or lines.
          // substr returns a separate string, so the text is not read while it is being changed.
          text.insert(at, text.substr(at, static_cast<std::size_t>(pick(1, 64))));
          break;
        default:
          // Cutting off the tail destroys most of an input, so only one draw in four does it; the
          // others leave the text as it is for this round. A cut at 0 gives an empty input.
          if (pick(0, 3) == 0) text.resize(at);
      }
    }
    return text;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Collects the positions just after a '>' or an opening quote that follows '=', then picks one.
  // In <a b="c">d these are 6, before c, and 9, before d. The scan starts at 1 because it looks
  // back one byte. With no such place left, the token goes to the front.
  std::size_t value_position(const std::string& text) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '>' || (text[i] == '"' && text[i - 1] == '=')) positions.push_back(i + 1);
    }
    if (positions.empty()) return 0;
    return positions[static_cast<std::size_t>(pick(0, static_cast<int>(positions.size()) - 1))];
  }

  std::mt19937 random_;
  // Held by reference, so the token list must outlive the mutator; both lists used here are
  // namespace constants.
  const Tokens& tokens_;
  bool into_values_;
};

// A master playlist with two variants, then a media playlist whose segments are given as a
// relative path, an absolute path and a full address, so each way of resolving an address is
// mutated.
const std::vector<std::string>& hls_seeds() {
  static const std::vector<std::string> seeds = {
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2560000,RESOLUTION=1280x720,CODECS=\"avc1,mp4a\"\n"
      "hd/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n../low.m3u8\n",
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:4,\nseg0.ts\n"
      "#EXTINF:4,\n/abs/seg1.ts\n#EXTINF:4,\nhttps://cdn.example/seg2.ts\n#EXT-X-ENDLIST\n",
  };
  return seeds;
}

// The first manifest shares one SegmentTemplate between two representations and gives the audio a
// BaseURL; the second uses a declared entity, content protection and a SegmentList.
const std::vector<std::string>& mpd_seeds() {
  static const std::vector<std::string> seeds = {
      R"(<?xml version="1.0"?><MPD mediaPresentationDuration="PT10S"><Period>
<AdaptationSet mimeType="video/mp4" codecs="avc1"><SegmentTemplate media="$RepresentationID$/$Number$.m4s"
 initialization="init-$Bandwidth$.mp4" startNumber="1" timescale="1000" duration="4000"/>
<Representation id="a" height="720" bandwidth="2000"/><Representation id="b" height="360"/>
</AdaptationSet><AdaptationSet mimeType="audio/mp4"><Representation id="c" bandwidth="128000">
<BaseURL>audio/c.mp4?x=1&amp;y=2</BaseURL></Representation></AdaptationSet></Period></MPD>)",
      R"(<!DOCTYPE MPD [<!ENTITY e "x">]><MPD><AdaptationSet><ContentProtection/>
<Representation id="&e;" bandwidth="5"><SegmentList><SegmentURL media="s1.m4s"/>
<SegmentURL media="../s2.m4s"/></SegmentList><BaseURL>&e;b</BaseURL></Representation>
</AdaptationSet></MPD>)",
  };
  return seeds;
}

// Whatever the text, the resulting name must be a plain file name. The cut at 20 counts bytes, so
// it can split a UTF-8 sequence. A failed ASSERT leaves only this helper, and the calling loop
// goes on.
void check_names(std::string_view a, std::string_view b) {
  const std::string name =
      media_file_name(std::string(a), std::string(b), std::string(a.substr(0, 20)),
                      "https://x.example/" + std::string(b));
  ASSERT_TRUE(is_plain_file_name(name)) << name;
}

TEST(MediaReaderFuzz, MutatedPlaylistsNeverBreakTheReaders) {
  const Url base = *Url::parse("https://cdn.example/v/master.m3u8");
  // The index modulo 4 picks the label, so each seed is decoded 250 times with no label and 250
  // times with each of the three encodings.
  const std::array<std::optional<std::string_view>, 4> labels = {std::nullopt, "utf-16le", "latin1",
                                                                 "utf-16be"};
  Mutator mutator(20240611, kPlaylistTokens, false);
  for (const std::string& seed : hls_seeds()) {
    for (int i = 0; i < kInputsPerSeed; ++i) {
      const std::string input = mutator.mutate(seed);
      SCOPED_TRACE(quoted_text_prefix(decode_utf8_lossy(input), 400));
      const std::string text = decode_text(input, labels[static_cast<std::size_t>(i) % 4]);

      // The parsers get the raw bytes as well as the decoded text, so they must also cope with
      // input that is not valid UTF-8.
      for (const std::string_view raw_or_decoded :
           {std::string_view(input), std::string_view(text)}) {
        for (const MediaVariant& variant : parse_master_playlist(raw_or_decoded, base)) {
          EXPECT_FALSE(variant.label.empty());
          EXPECT_EQ(variant.audio_only, !variant.width && !variant.height);
        }
        (void)parse_media_playlist(raw_or_decoded, base);
        (void)hls_attribute(raw_or_decoded, "BANDWIDTH");
        (void)quoted_text_prefix(raw_or_decoded, 40);
      }
      check_names(input, text);

      testkit::FakeMediaFetcher server;
      // Served at the same address as base, so relative entries resolve as they do in the direct
      // parse above.
      server.serve("https://cdn.example/v/master.m3u8", input);
      const auto variants =
          list_hls_variants(server.fetcher(), "https://cdn.example/v/master.m3u8");
      if (variants.ok()) {
        // Guards the front() below: a successful listing must hold at least one variant.
        ASSERT_FALSE(variants->empty());
        (void)resolve_hls_segments(server.fetcher(), variants->front());
      }
    }
  }
}

TEST(MediaReaderFuzz, MutatedManifestsNeverBreakTheReaders) {
  const std::string manifest_url = "https://d.example/live/stream.mpd";
  Mutator mutator(7031, kManifestTokens, true);
  for (const std::string& seed : mpd_seeds()) {
    for (int i = 0; i < kInputsPerSeed * 2; ++i) {
      const std::string input = mutator.mutate(seed);
      SCOPED_TRACE(quoted_text_prefix(decode_utf8_lossy(input), 600));
      const CoreResult<MpdManifest> manifest = parse_mpd(input);
      if (!manifest.ok()) {
        // A manifest may be refused, but only with this prefix on its error text.
        EXPECT_TRUE(manifest.error().text.starts_with("MPD XML parse error: "));
        continue;
      }
      const auto variants = dash_variants(*manifest, manifest_url);
      // Well-formed XML may still offer no usable variant, which is a valid outcome.
      if (!variants.ok()) continue;
      for (const MediaVariant& variant : *variants) {
        check_names(variant.label, variant.url);
        const auto urls = dash_segment_urls(*manifest, manifest_url, variant);
        if (urls.ok()) {
          EXPECT_FALSE(urls->empty());
          // Keeps a small mutation from producing a huge list. A 9 put before timescale 1000 makes
          // it 91000, and ten seconds then hold 10 * 91000 / 4000 = 227.5 segments instead of 2.5;
          // longer digit runs would grow without limit.
          EXPECT_LE(urls->size(), kMaxDashTemplateSegments + 1);
        }
        const auto audio = dash_audio_segment_urls(*manifest, manifest_url, variant);
        // Only the upper bound is checked here; unlike the list above, this one may be empty.
        if (audio.ok()) EXPECT_LE(audio->size(), kMaxDashTemplateSegments + 1);
      }
    }
  }
}

}  // namespace
}  // namespace velmora
