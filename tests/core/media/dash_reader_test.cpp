/*
 * Follows a DASH manifest from listing its renditions to the addresses a download fetches.
 * list_dash_representations turns the manifest into sorted variants, and resolve_dash_segments or
 * resolve_dash_tracks takes one variant, finds its representation again in the manifest and
 * expands it; the tracks form adds the separate sound. A fake fetcher serves manifests from memory
 * and records each request, so tests can also check what was not fetched. The smaller tests cover
 * the helpers for template text, relative addresses and labels.
 */
#include "core/media/dash_reader.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/media/fake_media_fetcher.hpp"

namespace velmora {
namespace {

using testkit::FakeMediaFetcher;
using Urls = std::vector<std::string>;

// Relative references are resolved against this address: "seg/1.m4s" lands in "/live/", while a
// reference with a leading slash starts from the host.
constexpr const char* kManifestUrl = "https://d.example/live/stream.mpd";

// Builds a variant by hand, without going through the listing. The tests pick a representation by
// height, bandwidth and codecs, so an absent value here has to match one that is absent in the
// manifest.
MediaVariant chosen(std::optional<std::uint32_t> height, std::optional<std::uint64_t> bandwidth,
                    std::optional<std::string> codecs = std::nullopt) {
  MediaVariant variant;
  variant.url = kManifestUrl;
  variant.height = height;
  variant.bandwidth = bandwidth;
  variant.codecs = std::move(codecs);
  return variant;
}

// The manifest at kManifestUrl expanded for `variant`.
CoreResult<Urls> expand(const std::string& manifest, const MediaVariant& variant) {
  FakeMediaFetcher server;
  server.serve(kManifestUrl, manifest);
  return resolve_dash_segments(server.fetcher(), variant);
}

TEST(ExpandSegmentTemplate, ReplacesTheThreeKnownIdentifiersOnly) {
  EXPECT_EQ(expand_segment_template("$RepresentationID$/$Number$-$Number$_$Bandwidth$.m4s", 7, "v1",
                                    800000),
            "v1/7-7_800000.m4s");
  // "$Time$" and "$$" are left exactly as written; the doubled sign is not reduced to one.
  EXPECT_EQ(expand_segment_template("seg_$Number%05d$_$Time$_$$.m4s", 3, "x", 1),
            "seg_00003_$Time$_$$.m4s");
  // The replaced text is looked at again: an id that reads "$Bandwidth$" is put in first and then
  // itself replaced by 5. The order of the replacements therefore shows in the result.
  EXPECT_EQ(expand_segment_template("$RepresentationID$", 1, "$Bandwidth$", 5), "5");
}

// The width format of ISO 23009-1 for the two numbers; anything that is not
// one stays as written.
TEST(ExpandSegmentTemplate, PadsNumbersToAWidthFormat) {
  // The width is a minimum: 42 at width 5 becomes 00042, but 123 at width 2 keeps its three
  // digits. A format without the leading zero, without a width, with another conversion, without
  // the closing sign or with the width 99 is not recognised, and the text stays as it is.
  const struct {
    const char* text;
    std::uint64_t number;
    const char* expected;
  } cases[] = {
      {"c-$Number%05d$.m4s", 42, "c-00042.m4s"},
      {"c-$Number%02d$.m4s", 123, "c-123.m4s"},
      {"$Number%01d$|$Number$|$Number%03d$", 7, "7|7|007"},
      {"$Bandwidth%09d$", 7, "000800000"},
      {"$Number%5d$", 7, "$Number%5d$"},
      {"$Number%0d$", 7, "$Number%0d$"},
      {"$Number%05x$", 7, "$Number%05x$"},
      {"$Number%05d", 7, "$Number%05d"},
      {"$Number%099d$", 7, "$Number%099d$"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_segment_template(c.text, c.number, "r", 800000), c.expected) << c.text;
  }
}

TEST(ResolveDashUrl, KeepsHttpReferencesAndResolvesOthersAgainstTheManifest) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;  // or the error text
    bool ok;
  };
  // References that are already http or https come back letter for letter: the capital in the host
  // and the "./" are kept. The base is not even parsed for them, which is why "not a url" does no
  // harm until a relative reference needs it.
  const Case cases[] = {
      {kManifestUrl, "seg/1.m4s", "https://d.example/live/seg/1.m4s", true},
      {kManifestUrl, "../v.mp4?a=1&b=2", "https://d.example/v.mp4?a=1&b=2", true},
      {kManifestUrl, "//cdn.example/x", "https://cdn.example/x", true},
      {kManifestUrl, "https://Other.example/./A", "https://Other.example/./A", true},
      {"not a url", "http://kept.example/x", "http://kept.example/x", true},
      {"not a url", "x.m4s", "Bad base URL: relative URL without a base", false},
      {kManifestUrl, "//exa mple/x", "URL resolution failed: invalid domain character", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const CoreResult<std::string> resolved = resolve_dash_url(c.base, c.reference);
    // An ASSERT, because the branches below read either the value or the error, and each exists
    // only in its own case.
    ASSERT_EQ(resolved.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*resolved, c.expected);
    } else {
      EXPECT_EQ(resolved.error(), CoreError::invalid_operation(c.expected));
    }
  }
}

TEST(DashRepresentationLabel, FollowsHeightAudioBandwidthIdUnknown) {
  struct Case {
    std::optional<std::uint32_t> height;
    std::optional<std::string> mime_type;
    std::optional<std::uint64_t> bandwidth;
    std::optional<std::string> id;
    const char* expected;
  };
  // The first rule that fits wins: a height gives "720p" even with an audio type. The bitrate is
  // divided by 1000, so 128000 reads 128kbps. The type is compared in exact case, so "Audio/mp4"
  // gets the plain bitrate. An empty id is still an id and gives an empty label; only an absent
  // one gives "Unknown".
  const Case cases[] = {
      {720, "audio/mp4", 128000, "a", "720p"},
      {{}, "audio/mp4", 128000, "a", "Audio 128kbps"},
      {{}, "audio/mp4", {}, "a", "Audio"},
      {{}, "Audio/mp4", 96000, {}, "96kbps"},
      {{}, "text/vtt", 96000, "s", "96kbps"},
      {{}, {}, {}, "sub-en", "sub-en"},
      {{}, {}, {}, "", ""},
      {{}, {}, {}, {}, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MpdRepresentation representation;
    representation.height = c.height;
    representation.mime_type = c.mime_type;
    representation.bandwidth = c.bandwidth;
    representation.id = c.id;
    EXPECT_EQ(dash_representation_label(representation), c.expected);
  }
}

TEST(ListDashRepresentations, ListsInSortOrderWithResolvedBaseUrls) {
  FakeMediaFetcher server;
  // The document order differs on purpose from the expected order: sound comes first, and the 720
  // rows stand apart with the lower bitrate ahead.
  server.serve(kManifestUrl, R"(<MPD mediaPresentationDuration="PT4S">
  <AdaptationSet mimeType="audio/mp4" codecs="mp4a.40.2">
    <Representation id="a-lo" bandwidth="64000"/>
    <Representation id="a-hi" bandwidth="128000"><BaseURL>audio/hi.mp4</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet mimeType="video/mp4">
    <Representation id="v720-lo" height="720" width="1280" bandwidth="1000000" codecs="avc1"/>
    <Representation id="v-none" bandwidth="5000000"/>
    <Representation id="v1080" height="1080" bandwidth="3000000"/>
    <Representation id="v720-hi" height="720" bandwidth="2000000"/>
    <Representation id="v720-twin" height="720" bandwidth="2000000"/>
  </AdaptationSet>
  <AdaptationSet mimeType="text/vtt"><Representation id="subs"/></AdaptationSet>
</MPD>)");
  const auto variants = list_dash_representations(server.fetcher(), kManifestUrl);
  ASSERT_TRUE(variants.ok()) << core_error_message(variants.error());

  struct Expected {
    const char* label;
    const char* url;
    bool audio_only;
  };
  // Sorted by height, then by bitrate, both from the top. The 5000kbps row has the highest bitrate
  // but no height, so it follows every row with one. Audio goes last, behind even the subtitles,
  // which have neither height nor bitrate. A row without a BaseURL keeps the manifest's address.
  const Expected expected[] = {
      {"1080p", kManifestUrl, false},
      {"720p", kManifestUrl, false},  // v720-hi
      {"720p", kManifestUrl, false},  // v720-twin, document order
      {"720p", kManifestUrl, false},  // v720-lo
      {"5000kbps", kManifestUrl, false},
      {"subs", kManifestUrl, false},
      {"Audio 128kbps", "https://d.example/live/audio/hi.mp4", true},
      {"Audio 64kbps", kManifestUrl, true},
  };
  // Stops on a wrong count before the loop and the fixed positions below index the list.
  ASSERT_EQ(variants->size(), std::size(expected));
  for (std::size_t i = 0; i < variants->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*variants)[i].label, expected[i].label);
    EXPECT_EQ((*variants)[i].url, expected[i].url);
    EXPECT_EQ((*variants)[i].audio_only, expected[i].audio_only);
  }
  // Position 1 is one of the two equal 2000000 rows, and position 3 is the slower 720 row, told
  // apart by its codecs and width.
  EXPECT_EQ((*variants)[1].bandwidth, 2'000'000u);
  EXPECT_EQ((*variants)[3].codecs, "avc1");
  EXPECT_EQ((*variants)[3].width, 1280u);
  // The codecs stand on the AdaptationSet, so they reached this variant by inheritance.
  EXPECT_EQ((*variants)[6].codecs, "mp4a.40.2");
}

TEST(ListDashRepresentations, ReportsFetchAndBaseFailures) {
  FakeMediaFetcher server;
  server.serve("https://d.example/gone.mpd", "", 410);
  // This manifest can be fetched and parsed, but its own address is relative, so the BaseURL
  // inside has nothing to be resolved against and the listing fails.
  server.serve("relative.mpd",
               "<MPD><AdaptationSet><Representation><BaseURL>x.mp4</BaseURL></Representation>"
               "</AdaptationSet></MPD>");
  server.serve("https://d.example/broken.mpd", "<MPD><AdaptationSet></MPD>");
  const MediaTextFetcher fetch = server.fetcher();

  const auto gone = list_dash_representations(fetch, "https://d.example/gone.mpd");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(core_error_message(gone.error()),
            "Server error: 410 - Failed to fetch MPD: https://d.example/gone.mpd");

  const auto relative = list_dash_representations(fetch, "relative.mpd");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(),
            CoreError::invalid_operation("Bad base URL: relative URL without a base"));

  const auto broken = list_dash_representations(fetch, "https://d.example/broken.mpd");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(
      core_error_message(broken.error()).starts_with("Invalid operation: MPD XML parse error: "));
}

TEST(ResolveDashSegments, ExpandsTemplatesByDurationWithInitializationFirst) {
  // Each segment lasts 4000/1000 = 4 seconds. 10 seconds hold 2.5 of them, which is rounded up to
  // 3, so the numbers run from 1 to 3 and the last segment may be shorter.
  const std::string manifest = R"(<MPD mediaPresentationDuration="PT10S">
  <AdaptationSet>
    <SegmentTemplate media="$RepresentationID$/seg-$Number$.m4s?b=$Bandwidth$&amp;x=1"
                     initialization="$RepresentationID$/init-$Number$.mp4"
                     startNumber="1" timescale="1000" duration="4000"/>
    <Representation id="hi" height="720" bandwidth="2000"/>
    <Representation id="lo" height="360" bandwidth="1000"/>
  </AdaptationSet>
</MPD>)";
  const auto hi = expand(manifest, chosen(720, 2000));
  ASSERT_TRUE(hi.ok()) << core_error_message(hi.error());
  // The initialization segment comes first, and its "$Number$" is filled with 0 whatever the start
  // number is.
  EXPECT_EQ(*hi, (Urls{"https://d.example/live/hi/init-0.mp4",
                       "https://d.example/live/hi/seg-1.m4s?b=2000&x=1",
                       "https://d.example/live/hi/seg-2.m4s?b=2000&x=1",
                       "https://d.example/live/hi/seg-3.m4s?b=2000&x=1"}));
  const auto lo = expand(manifest, chosen(360, 1000));
  ASSERT_TRUE(lo.ok());
  // One initialization segment plus three media segments; only the id and bitrate in the addresses
  // differ from the other rendition.
  EXPECT_EQ(lo->size(), 4u);
  EXPECT_EQ(lo->back(), "https://d.example/live/lo/seg-3.m4s?b=1000&x=1");
}

TEST(ResolveDashSegments, TemplateNumbersAndDefaultsFollowTheTable) {
  struct Case {
    const char* name;
    const char* mpd_attributes;
    const char* template_attributes;
    const char* representation_attributes;
    Urls expected;
  };
  // The first case has 3 seconds in steps of 2, rounded up to two segments, numbered 0 and 1. The
  // timescale of 0 must not be divided by, so it counts as 1. In the third case the single segment
  // takes the start number 41 itself, and the absent id and bitrate are written as 1 and 0.
  const Case cases[] = {
      {"startNumber 0 numbers the first segment 0, and timescale 0 counts as 1",
       R"(mediaPresentationDuration="PT3S")",
       R"(media="s$Number$" startNumber="0" timescale="0" duration="2")",
       R"(bandwidth="5")",
       {"https://d.example/live/s0", "https://d.example/live/s1"}},
      {"an unreadable startNumber counts as 1",
       R"(mediaPresentationDuration="PT2S")",
       R"(media="s$Number$" startNumber="first" duration="1")",
       R"(bandwidth="5")",
       {"https://d.example/live/s1", "https://d.example/live/s2"}},
      {"absent id is 1 and absent bandwidth 0",
       R"(mediaPresentationDuration="PT1S")",
       R"(media="$RepresentationID$-$Bandwidth$-$Number$" startNumber="41" duration="1")",
       R"(height="1")",
       {"https://d.example/live/1-0-41"}},
      {"a width format pads the number, as ffmpeg's dash muxer writes it",
       R"(mediaPresentationDuration="PT2S")",
       R"(media="s$Number%05d$.m4s" duration="1")",
       R"(bandwidth="5")",
       {"https://d.example/live/s00001.m4s", "https://d.example/live/s00002.m4s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string manifest = fmt::format(
        "<MPD {}><AdaptationSet><SegmentTemplate {}/><Representation {}/></AdaptationSet></MPD>",
        c.mpd_attributes, c.template_attributes, c.representation_attributes);
    FakeMediaFetcher server;
    server.serve(kManifestUrl, manifest);
    // The variant comes from the listing, so the test also proves that a listed entry finds its
    // own representation again when attributes are absent.
    const auto listed = list_dash_representations(server.fetcher(), kManifestUrl);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    const auto urls = resolve_dash_segments(server.fetcher(), listed->front());
    ASSERT_TRUE(urls.ok()) << core_error_message(urls.error());
    EXPECT_EQ(*urls, c.expected);
  }
}

// A picture Representation goes with the separate audio a player would
// play beside it: the first AdaptationSet holding audio, its best
// Representation.
TEST(ResolveDashTracks, APictureTakesTheBestAudioOfTheFirstAudioSet) {
  // The French set has the highest audio bitrate, 256, but stands after the English one. This
  // separates taking the best of the first audio set from taking the best audio overall.
  const std::string manifest = R"(<MPD mediaPresentationDuration="PT2S">
  <AdaptationSet mimeType="video/mp4">
    <SegmentTemplate media="$RepresentationID$-$Number$.m4s" initialization="$RepresentationID$.mp4"
                     duration="1"/>
    <Representation id="v" height="360" bandwidth="900" codecs="avc1"/>
    <Representation id="both" height="240" bandwidth="500" codecs="avc1,mp4a.40.2"/>
  </AdaptationSet>
  <AdaptationSet mimeType="audio/mp4" lang="en">
    <SegmentTemplate media="$RepresentationID$-$Number$.m4s" duration="1" startNumber="0"/>
    <Representation id="en-lo" bandwidth="64"/>
    <Representation id="en-hi" bandwidth="128"/>
  </AdaptationSet>
  <AdaptationSet mimeType="audio/mp4" lang="fr">
    <SegmentTemplate media="$RepresentationID$-$Number$.m4s" duration="1"/>
    <Representation id="fr" bandwidth="256"/>
  </AdaptationSet>
</MPD>)";
  struct Case {
    const char* name;
    MediaVariant variant;
    Urls segments;
    Urls audio;
  };
  // Matched by bitrate alone, and marked as audio so that it is resolved as sound and gets no
  // second track.
  MediaVariant audio_rendition = chosen(std::nullopt, 128);
  audio_rendition.audio_only = true;
  // The presentation lasts 2 seconds in steps of 1, so each track has two media segments. The
  // sound is numbered from 0 and the picture from 1, since each uses its own template. In the
  // second case "mp4a.40.2" in the codecs shows that the picture already carries sound, so the
  // audio list stays empty.
  const Case cases[] = {
      {"a picture",
       chosen(360, 900, "avc1"),
       {"https://d.example/live/v.mp4", "https://d.example/live/v-1.m4s",
        "https://d.example/live/v-2.m4s"},
       {"https://d.example/live/en-hi-0.m4s", "https://d.example/live/en-hi-1.m4s"}},
      {"a picture whose codecs carry its own sound",
       chosen(240, 500, "avc1,mp4a.40.2"),
       {"https://d.example/live/both.mp4", "https://d.example/live/both-1.m4s",
        "https://d.example/live/both-2.m4s"},
       {}},
      {"an audio rendition itself",
       audio_rendition,
       {"https://d.example/live/en-hi-0.m4s", "https://d.example/live/en-hi-1.m4s"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMediaFetcher server;
    server.serve(kManifestUrl, manifest);
    const auto tracks = resolve_dash_tracks(server.fetcher(), c.variant);
    ASSERT_TRUE(tracks.ok()) << core_error_message(tracks.error());
    EXPECT_EQ(tracks->segments, c.segments);
    EXPECT_EQ(tracks->audio_segments, c.audio);
  }

  FakeMediaFetcher server;
  // Only the sound is protected here; the picture could be listed by itself.
  server.serve(kManifestUrl,
               R"(<MPD mediaPresentationDuration="PT1S"><AdaptationSet mimeType="video/mp4">
  <SegmentTemplate media="v$Number$" duration="1"/><Representation height="1"/></AdaptationSet>
  <AdaptationSet mimeType="audio/mp4"><ContentProtection/>
  <SegmentTemplate media="a$Number$" duration="1"/><Representation/></AdaptationSet></MPD>)");
  // The whole request is refused: protected sound does not lead to a silent picture.
  const auto locked = resolve_dash_tracks(server.fetcher(), chosen(1, std::nullopt));
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(),
            CoreError::invalid_operation("Protected DASH streams are not supported"));
}

// Renditions that are one file each (ffmpeg's -single_file: a BaseURL and
// a SegmentList of byte ranges into it) are listed from the manifest and
// keep it: the chosen picture is its own file, and its sound the audio
// Representation's file, found in that manifest. An audio Representation
// that names nothing fetchable leaves the picture without sound, and says so.
TEST(ResolveDashTracks, APictureOfOneFileTakesTheAudioFileOfItsManifest) {
  // The segment entries carry byte ranges and no addresses, so they yield nothing to fetch and the
  // BaseURL stands as the one address of each rendition.
  const std::string one_file = R"(<MPD mediaPresentationDuration="PT2S">
  <AdaptationSet contentType="video">
    <Representation id="0" mimeType="video/mp4" codecs="avc1.f4000d" bandwidth="48642" height="240">
      <BaseURL>out-stream0.mp4</BaseURL>
      <SegmentList timescale="1000000" duration="1000000" startNumber="1">
        <Initialization range="0-814"/>
        <SegmentURL mediaRange="815-13586" indexRange="815-866"/>
        <SegmentURL mediaRange="13587-25393" indexRange="13587-13638"/>
      </SegmentList>
    </Representation>
  </AdaptationSet>
  <AdaptationSet contentType="audio">
    <Representation id="1" mimeType="audio/mp4" codecs="mp4a.40.2" bandwidth="69000">
      <BaseURL>out-stream1.mp4</BaseURL>
      <SegmentList timescale="1000000" duration="1000000">
        <Initialization range="0-764"/><SegmentURL mediaRange="765-18203"/>
      </SegmentList>
    </Representation>
  </AdaptationSet>
</MPD>)";
  // The audio representation has neither a BaseURL nor a media address, just a byte range, so
  // there is no file to name for it.
  const std::string unreadable_audio = R"(<MPD mediaPresentationDuration="PT2S">
  <AdaptationSet><Representation mimeType="video/mp4" height="240" bandwidth="1">
    <BaseURL>picture.mp4</BaseURL></Representation></AdaptationSet>
  <AdaptationSet><Representation mimeType="audio/mp4" bandwidth="2">
    <SegmentList><SegmentURL mediaRange="0-99"/></SegmentList></Representation></AdaptationSet>
</MPD>)";
  struct Case {
    const char* name;
    std::string manifest;
    Urls segments;
    Urls audio;
    bool unreadable;
  };
  const Case cases[] = {
      {"one file each",
       one_file,
       {"https://d.example/live/out-stream0.mp4"},
       {"https://d.example/live/out-stream1.mp4"},
       false},
      {"an audio Representation without an address",
       unreadable_audio,
       {"https://d.example/live/picture.mp4"},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMediaFetcher server;
    server.serve(kManifestUrl, c.manifest);
    const auto listed = list_dash_representations(server.fetcher(), kManifestUrl);
    ASSERT_TRUE(listed.ok()) << core_error_message(listed.error());
    ASSERT_EQ(listed->size(), 2u);
    // The listing puts audio last, so the front entry is the picture and the back entry the sound.
    const MediaVariant& picture = listed->front();
    EXPECT_EQ(picture.url, c.segments.front());
    // The variant's address is now the media file, so the manifest's own address has to travel
    // with it; without it the sound could not be looked up later.
    EXPECT_EQ(picture.manifest_url, kManifestUrl);

    const auto tracks = resolve_dash_tracks(server.fetcher(), picture);
    ASSERT_TRUE(tracks.ok()) << core_error_message(tracks.error());
    EXPECT_EQ(tracks->segments, c.segments);
    EXPECT_EQ(tracks->audio_segments, c.audio);
    // An empty audio list alone does not tell a picture without sound from one whose sound could
    // not be addressed; this flag does.
    EXPECT_EQ(tracks->audio_unreadable, c.unreadable);

    // In the unreadable case the audio entry has no address of its own to resolve, so the check
    // below applies only to the readable manifest.
    if (c.unreadable) continue;
    // The audio rendition chosen itself is the sound, with nothing to join.
    const auto sound = resolve_dash_tracks(server.fetcher(), listed->back());
    ASSERT_TRUE(sound.ok()) << core_error_message(sound.error());
    EXPECT_TRUE(sound->audio_segments.empty());
    EXPECT_FALSE(sound->audio_unreadable);
  }
}

// A template whose media segments cannot be listed is refused before any
// segment is fetched: its initialization segment alone remuxes into a file
// without a stream. The first manifest is the shape ffmpeg's dash muxer
// writes by default.
TEST(ResolveDashSegments, RefusesTemplatesWhoseMediaSegmentsItCannotList) {
  const CoreError timeline =
      CoreError::invalid_operation("DASH segment timelines are not supported");
  const CoreError no_media =
      CoreError::invalid_operation("The DASH manifest lists no media segments for this rendition");
  struct Case {
    const char* name;
    std::string manifest;
    CoreError expected;
  };
  // Builds a manifest with one set, one template and one representation from the two attribute
  // strings, so each case shows just what makes it fail.
  const auto one_template = [](const char* mpd_attributes, const char* template_attributes) {
    return fmt::format(
        R"(<MPD {}><AdaptationSet><SegmentTemplate {}/><Representation bandwidth="5"/>)"
        R"(</AdaptationSet></MPD>)",
        mpd_attributes, template_attributes);
  };
  // The second timeline case has a total of 4 and a step of 2, enough to count two segments, and
  // is refused all the same: the timeline decides before any counting. In the other three, the
  // total or the step reads as 0, as with the day part in "P1DT2H" or the word "two", so no media
  // segment can be counted and only the initialization would be left.
  const Case cases[] = {
      {"a timeline in the Representation's template",
       R"(<MPD mediaPresentationDuration="PT3.0S"><Period><AdaptationSet>
  <Representation id="0" mimeType="video/mp4" codecs="avc1.f4000d" bandwidth="5" width="160"
                  height="90">
    <SegmentTemplate timescale="10240" initialization="init-stream$RepresentationID$.m4s"
                     media="chunk-stream$RepresentationID$-$Number%05d$.m4s" startNumber="1">
      <SegmentTimeline><S t="0" d="10240" r="2" /></SegmentTimeline>
    </SegmentTemplate>
  </Representation></AdaptationSet></Period></MPD>)",
       timeline},
      {"a timeline in the AdaptationSet's template, with a duration besides",
       R"(<MPD mediaPresentationDuration="PT4S"><AdaptationSet>
  <SegmentTemplate media="s$Number$.m4s" duration="2"><SegmentTimeline><S d="2"/>
  </SegmentTimeline></SegmentTemplate><Representation bandwidth="5"/></AdaptationSet></MPD>)",
       timeline},
      {"no duration: initialization only",
       one_template("", R"(media="s$Number$" initialization="init.mp4" duration="2")"), no_media},
      {"day part in the duration: initialization only",
       one_template(R"(mediaPresentationDuration="P1DT2H")",
                    R"(media="s$Number$" initialization="init.mp4" duration="2")"),
       no_media},
      {"unreadable segment duration: initialization only",
       one_template(R"(mediaPresentationDuration="PT9S")",
                    R"(media="s$Number$" initialization="init.mp4" duration="two")"),
       no_media},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMediaFetcher server;
    server.serve(kManifestUrl, c.manifest);
    const auto listed = list_dash_representations(server.fetcher(), kManifestUrl);
    // The listing still accepts these manifests. The refusal comes only when the rendition is
    // expanded.
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    const auto urls = resolve_dash_segments(server.fetcher(), listed->front());
    // The addresses are joined into the message only if the expansion wrongly succeeds; otherwise
    // there is no value to read.
    ASSERT_FALSE(urls.ok()) << fmt::format("{}", fmt::join(urls.value(), " "));
    EXPECT_EQ(urls.error(), c.expected);
    // The manifest may be read more than once, but no request may go to an initialization or media
    // address.
    for (const std::string& request : server.requests()) EXPECT_EQ(request, kManifestUrl);
  }
}

TEST(ResolveDashSegments, FallsFromTemplateToSegmentListToBaseUrl) {
  // The manifest has no total duration, so the template of "t" counts no media segments. It names
  // no initialization either, so it yields nothing at all and the search moves on to the list,
  // which comes before the BaseURL.
  const std::string manifest = R"(<MPD>
  <AdaptationSet>
    <Representation id="t" bandwidth="1">
      <SegmentTemplate media="never-$Number$.m4s" duration="4"/>
      <SegmentList><SegmentURL media="l1.m4s"/><SegmentURL media="/l2.m4s"/></SegmentList>
      <BaseURL>never.mp4</BaseURL>
    </Representation>
    <Representation id="b" bandwidth="2"><BaseURL>base/only.mp4</BaseURL></Representation>
    <Representation id="none" bandwidth="3"/>
  </AdaptationSet>
</MPD>)";
  // The leading slash in "/l2.m4s" drops the "/live" directory of the manifest's address.
  EXPECT_EQ(expand(manifest, chosen(std::nullopt, 1)).value(),
            (Urls{"https://d.example/live/l1.m4s", "https://d.example/l2.m4s"}));
  EXPECT_EQ(expand(manifest, chosen(std::nullopt, 2)).value(),
            Urls{"https://d.example/live/base/only.mp4"});

  // This representation does match by bitrate, but it has no template, list or BaseURL. It ends in
  // the same error as a rendition that is not there.
  const auto nothing = expand(manifest, chosen(std::nullopt, 3));
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(),
            CoreError::invalid_operation("Could not find matching DASH representation"));
  // The codecs take part in the match: the bitrate fits, but the representation states no codecs
  // while "avc1" is asked for.
  const auto unmatched = expand(manifest, chosen(std::nullopt, 1, "avc1"));
  ASSERT_FALSE(unmatched.ok());
  EXPECT_EQ(unmatched.error(),
            CoreError::invalid_operation("Could not find matching DASH representation"));
}

TEST(ResolveDashSegments, EqualRepresentationsExpandToTheFirstThatYields) {
  // All three have the same bitrate and no height or codecs, so the variant cannot tell them apart
  // and document order has to decide.
  const std::string manifest = R"(<MPD>
  <AdaptationSet mimeType="audio/mp4" lang="en">
    <Representation id="empty" bandwidth="128000"/>
    <Representation id="en" bandwidth="128000"><BaseURL>en.mp4</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet mimeType="audio/mp4" lang="de">
    <Representation id="de" bandwidth="128000"><BaseURL>de.mp4</BaseURL></Representation>
  </AdaptationSet>
</MPD>)";
  // The first match yields nothing, so the next equal one is tried. The search stops at "en.mp4",
  // and the German set is not reached.
  EXPECT_EQ(expand(manifest, chosen(std::nullopt, 128000)).value(),
            Urls{"https://d.example/live/en.mp4"});
}

TEST(ResolveDashSegments, AMediaFileAddressIsItsOwnOnlySegment) {
  FakeMediaFetcher server;
  // Only a path that ends in lowercase ".mpd" is taken for a manifest: neither the name in the
  // middle of a path nor the capital form counts.
  const char* const media_addresses[] = {
      "https://d.example/audio/hi.mp4",
      "https://d.example/stream.mpd/chunk/1",
      "https://d.example/STREAM.MPD",
  };
  for (const char* address : media_addresses) {
    SCOPED_TRACE(address);
    MediaVariant variant;
    variant.url = address;
    const auto urls = resolve_dash_segments(server.fetcher(), variant);
    ASSERT_TRUE(urls.ok());
    EXPECT_EQ(*urls, Urls{address});
  }
  // These addresses are handed back without asking the server for anything.
  EXPECT_TRUE(server.requests().empty());

  // A query after ".mpd" does not hide the manifest. Nothing is served at this address, so the
  // call fails, but the recorded request shows that it was fetched as one.
  MediaVariant query;
  query.url = "https://d.example/x.mpd?token=1";
  EXPECT_FALSE(resolve_dash_segments(server.fetcher(), query).ok());
  EXPECT_EQ(server.requests(), Urls{"https://d.example/x.mpd?token=1"});
}

TEST(ResolveDashSegments, CapsTheTemplateSegmentCount) {
  // A duration of 10 at a timescale of 10 is one second, so the number of seconds passed in is
  // also the number of segments.
  const auto manifest_for = [](std::uint64_t seconds) {
    return fmt::format(R"(<MPD mediaPresentationDuration="PT{}S"><AdaptationSet>)"
                       R"(<SegmentTemplate media="$Number$.m4s" timescale="10" duration="10"/>)"
                       R"(<Representation bandwidth="1"/></AdaptationSet></MPD>)",
                       seconds);
  };
  // The cap itself is still allowed. The start number is absent and counts as 1, so the last
  // number equals the count, 500000.
  const auto at_cap = expand(manifest_for(kMaxDashTemplateSegments), chosen(std::nullopt, 1));
  ASSERT_TRUE(at_cap.ok());
  EXPECT_EQ(at_cap->size(), kMaxDashTemplateSegments);
  EXPECT_EQ(at_cap->back(), "https://d.example/live/500000.m4s");

  const CoreError refused =
      CoreError::invalid_operation("DASH segment template lists more than 500000 segments");
  // The first is one segment over the cap. The others, an infinite length among them, give counts
  // beyond a 64-bit integer, and they must end in the same refusal instead of a wrong count.
  for (const char* duration : {"PT500001S", "PT1e300S", "PTinfS", "PT99999999999999999999H"}) {
    SCOPED_TRACE(duration);
    const std::string manifest =
        fmt::format(R"(<MPD mediaPresentationDuration="{}"><AdaptationSet>)"
                    R"(<SegmentTemplate media="$Number$.m4s" duration="1"/>)"
                    R"(<Representation bandwidth="1"/></AdaptationSet></MPD>)",
                    duration);
    const auto urls = expand(manifest, chosen(std::nullopt, 1));
    ASSERT_FALSE(urls.ok());
    EXPECT_EQ(urls.error(), refused);
  }
}

TEST(ResolveDashSegments, RefusesProtectedRepresentationsAndTheirSets) {
  FakeMediaFetcher server;
  // The first representation is protected through its set, the second through its own element. The
  // third shares a set with the second and is clear, so the mark of a neighbour must not block it.
  server.serve(kManifestUrl, R"(<MPD>
  <AdaptationSet>
    <ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"/>
    <Representation id="drm-set" bandwidth="1"><BaseURL>set.mp4</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet>
    <Representation id="drm-own" bandwidth="2">
      <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"/>
      <SegmentList><SegmentURL media="own.m4s"/></SegmentList>
    </Representation>
    <Representation id="clear" bandwidth="3"><SegmentList><SegmentURL media="clear.m4s"/>
      </SegmentList></Representation>
  </AdaptationSet>
</MPD>)");
  const MediaTextFetcher fetch = server.fetcher();
  const auto variants = list_dash_representations(fetch, kManifestUrl);
  ASSERT_TRUE(variants.ok());
  // Protected renditions are still listed; the refusal waits until one of them is expanded.
  ASSERT_EQ(variants->size(), 3u);

  const CoreError refused =
      CoreError::invalid_operation("Protected DASH streams are not supported");
  for (const MediaVariant& variant : *variants) {
    SCOPED_TRACE(variant.label);
    const auto urls = resolve_dash_segments(fetch, variant);
    // The bitrate serves as the key here, since it is different for each of the three
    // representations.
    if (variant.bandwidth == 3u) {
      ASSERT_TRUE(urls.ok());
      EXPECT_EQ(*urls, Urls{"https://d.example/live/clear.m4s"});
    } else {
      ASSERT_FALSE(urls.ok());
      EXPECT_EQ(urls.error(), refused);
    }
  }
  // The expansion also refuses a protected match found only in the manifest.
  const auto direct = expand(R"(<MPD><AdaptationSet><ContentProtection/>
    <Representation bandwidth="7"><BaseURL>x.mp4</BaseURL></Representation></AdaptationSet></MPD>)",
                             chosen(std::nullopt, 7));
  // The variant was built by hand and says nothing of protection, so the refusal can only come
  // from the mark on the set in the manifest read again.
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), refused);
}

}  // namespace
}  // namespace velmora
