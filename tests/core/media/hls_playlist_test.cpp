/*
 * Checks how HLS playlist text becomes a list of variants and then a list of segment addresses.
 * The parser tests pass literal text and a fixed base address straight to the parsing functions.
 * The fetch, list and resolve tests put canned bodies into a FakeMediaFetcher and hand its
 * callback to the reader, so the path from address through decoding and parsing to the result or
 * error runs without a network. Tests share nothing but the constant base address; a fetcher
 * object must outlive the callback taken from it, because that callback points back into it. Table
 * rows run under SCOPED_TRACE, so a failure names its row.
 */
#include "core/media/hls_playlist.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/media/hls_reader.hpp"
#include "tests/core/media/fake_media_fetcher.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

using testkit::FakeMediaFetcher;

// Built once on first use and kept until the program ends, so returning a reference is fine. The
// address carries a file name and a query on purpose: a relative line such as seg0.ts must replace
// the file name and lose sig=1, while a line that is just a query keeps master.m3u8 and swaps the
// query.
const Url& playlist_base() {
  static const Url base = *Url::parse("https://cdn.example/v/master.m3u8?sig=1");
  return base;
}

// Stands in for a variant picked from a listing. Just the address is filled in, so the resolve
// tests that use it show that no label, bandwidth or size is needed to reach the segments.
MediaVariant variant_at(std::string url) {
  MediaVariant variant;
  variant.url = std::move(url);
  return variant;
}

// The name must match whole and in the same case: AVERAGE-BANDWIDTH does not answer for BANDWIDTH,
// and neither does bandwidth. A comma splits unless it stands between quotes, so an unquoted
// CODECS list is cut at its first comma.
TEST(HlsAttribute, SplitsAtCommasOutsideQuotesAndStripsTheQuotes) {
  struct Case {
    const char* attributes;
    const char* name;
    std::optional<std::string> expected;
  };
  // Spaces around a whole name=value pair are trimmed, but a space before the equals sign becomes
  // part of the name and the lookup finds nothing. Quotes are stripped as runs at both ends, so
  // three before y and two after it all go, while one inside a"b stays. When a name is repeated,
  // the first value wins.
  const Case cases[] = {
      {"BANDWIDTH=1280000,RESOLUTION=1280x720", "BANDWIDTH", "1280000"},
      {"AVERAGE-BANDWIDTH=1,BANDWIDTH=2", "BANDWIDTH", "2"},
      {"AVERAGE-BANDWIDTH=1", "BANDWIDTH", std::nullopt},
      {"CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=5", "CODECS", "avc1.4d401f,mp4a.40.2"},
      {"CODECS=avc1.4d401f,mp4a.40.2", "CODECS", "avc1.4d401f"},
      {"URI=\"k,ey\",METHOD=AES-128", "METHOD", "AES-128"},
      {"  BANDWIDTH=5 , X=1", "BANDWIDTH", "5"},
      {"BANDWIDTH = 5", "BANDWIDTH", std::nullopt},
      {"bandwidth=5", "BANDWIDTH", std::nullopt},
      {"NAME=\"a\"b\"", "NAME", "a\"b"},
      {"X=\"\"\"y\"\"", "X", "y"},
      {"BANDWIDTH=", "BANDWIDTH", ""},
      {"BANDWIDTH=1,BANDWIDTH=2", "BANDWIDTH", "1"},
      {"", "BANDWIDTH", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(hls_attribute(c.attributes, c.name), c.expected);
  }
}

// The height decides whenever it is known, whatever the bandwidth; a width alone gives no label.
// Without a height the bandwidth is used, and the switch of unit comes just above 1,000,000, not
// at it.
TEST(HlsVariantLabel, PrefersHeightThenKilobitsUpToOneMegabitThenMegabits) {
  struct Case {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> bandwidth;
    const char* expected;
  };
  // Kilobits are cut down to whole numbers, so 999 gives "0 kbps" and 1,000,000 still reads "1000
  // kbps". Megabits are rounded to one decimal: 1,000,001 gives 1.0 and 2,560,000 gives 2.6.
  const Case cases[] = {
      {1280, 720, 5'000'000, "720p"},   {std::nullopt, 480, std::nullopt, "480p"},
      {{}, {}, 800'000, "800 kbps"},    {{}, {}, 999, "0 kbps"},
      {{}, {}, 1'000'000, "1000 kbps"}, {{}, {}, 1'000'001, "1.0 Mbps"},
      {{}, {}, 2'560'000, "2.6 Mbps"},  {1280, std::nullopt, std::nullopt, "Unknown"},
      {{}, {}, {}, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MediaVariant variant;
    variant.width = c.width;
    variant.height = c.height;
    variant.bandwidth = c.bandwidth;
    EXPECT_EQ(hls_variant_label(variant), c.expected);
  }
}

// One text mixes line endings, indented lines, and a foreign tag and a blank line between a
// variant tag and its address. None of these may break the pairing of a tag with the address that
// follows it.
TEST(ParseMasterPlaylist, ReadsVariantTagsWithTheirUrisSortedByBandwidth) {
  const std::string text =
      "#EXTM3U\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000\r\n"
      "low/index.m3u8\r\n"
      "  #EXT-X-STREAM-INF:BANDWIDTH=2560000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"audio.m3u8\"\n"
      "\n"
      "   hd/index.m3u8   \n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1000001,RESOLUTION=1280X720\n"
      "/abs/mid.m3u8\n"
      "#EXT-X-STREAM-INF:RESOLUTION=640x360\n"
      "../360.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=1280x\n"
      "?variant=wide\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=-5,RESOLUTION=+1920x+1080\n"
      "https://other.example/A/../b.m3u8\n";
  const std::vector<MediaVariant> variants = parse_master_playlist(text, playlist_base());

  struct Expected {
    const char* url;
    const char* label;
    std::optional<std::uint64_t> bandwidth;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    bool audio_only;
  };
  // Rows stand in output order: highest bandwidth first, then the two variants without one. Both
  // 800,000 entries keep their order in the text. RESOLUTION=1280X720 is not split at the capital
  // X, so neither dimension is known and the variant counts as audio only; 1280x still yields a
  // width, which is enough to count as video. A bandwidth of -5 is dropped, yet the plus signs in
  // +1920x+1080 are accepted. The absolute address keeps its A/../ part unchanged.
  const Expected expected[] = {
      {"https://cdn.example/v/hd/index.m3u8", "720p", 2'560'000, 1280, 720, false},
      {"https://cdn.example/abs/mid.m3u8", "1.0 Mbps", 1'000'001, std::nullopt, std::nullopt, true},
      {"https://cdn.example/v/low/index.m3u8", "800 kbps", 800'000, std::nullopt, std::nullopt,
       true},
      {"https://cdn.example/v/master.m3u8?variant=wide", "800 kbps", 800'000, 1280, std::nullopt,
       false},
      {"https://cdn.example/360.m3u8", "360p", std::nullopt, 640, 360, false},
      {"https://other.example/A/../b.m3u8", "1080p", std::nullopt, 1920, 1080, false},
  };
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same
  // counter and would run past the end of the shorter one.
  ASSERT_EQ(variants.size(), std::size(expected));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    SCOPED_TRACE(expected[i].url);
    EXPECT_EQ(variants[i].url, expected[i].url);
    EXPECT_EQ(variants[i].label, expected[i].label);
    EXPECT_EQ(variants[i].bandwidth, expected[i].bandwidth);
    EXPECT_EQ(variants[i].width, expected[i].width);
    EXPECT_EQ(variants[i].height, expected[i].height);
    EXPECT_EQ(variants[i].audio_only, expected[i].audio_only);
    // The playlist text gives no size, so the parser has to leave this unset for each row, even
    // where the bandwidth is known.
    EXPECT_EQ(variants[i].estimated_size, std::nullopt);
  }
  // The indexes follow the sorted order: 0 is the hd variant, which stands second in the text, and
  // 1 is the mid one, whose tag has no CODECS attribute.
  EXPECT_EQ(variants[0].codecs, "avc1.4d401f,mp4a.40.2");
  EXPECT_EQ(variants[1].codecs, std::nullopt);
}

// After a variant tag the parser looks for the next line that is an address and skips tags on the
// way. In the first row the tag with 100 therefore takes one.m3u8, and the tag with 200 is passed
// over instead of replacing it.
TEST(ParseMasterPlaylist, TakesTheFirstUriLineAfterATagAndDropsATagWithoutOne) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> expected_urls;
    std::vector<std::optional<std::uint64_t>> expected_bandwidths;
  };
  // A tag needs its exact upper-case spelling and the colon; otherwise the address after it
  // belongs to no variant and is ignored. In the last row n.m3u8 comes first in the text but has
  // no bandwidth, so it moves behind a and b, which tie at 5 and keep their order.
  const Case cases[] = {
      {"second tag before the URI is never read",
       "#EXT-X-STREAM-INF:BANDWIDTH=100\n#EXT-X-STREAM-INF:BANDWIDTH=200\none.m3u8\n",
       {"https://cdn.example/v/one.m3u8"},
       {100}},
      {"tag on the last line yields nothing",
       "#EXT-X-STREAM-INF:BANDWIDTH=100\na.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=900\n\n",
       {"https://cdn.example/v/a.m3u8"},
       {100}},
      {"tag without colon is no variant tag", "#EXT-X-STREAM-INF\nskipped.m3u8\n", {}, {}},
      {"lower-case tag is no variant tag", "#ext-x-stream-inf:BANDWIDTH=1\nx.m3u8\n", {}, {}},
      {"equal bandwidths keep playlist order; none sorts last",
       "#EXT-X-STREAM-INF:CODECS=\"x\"\nn.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=5\na.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=5\nb.m3u8\n",
       {"https://cdn.example/v/a.m3u8", "https://cdn.example/v/b.m3u8",
        "https://cdn.example/v/n.m3u8"},
       {5, 5, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MediaVariant> variants = parse_master_playlist(c.text, playlist_base());
    std::vector<std::string> urls;
    std::vector<std::optional<std::uint64_t>> bandwidths;
    for (const MediaVariant& variant : variants) {
      urls.push_back(variant.url);
      bandwidths.push_back(variant.bandwidth);
    }
    // Addresses and bandwidths are compared as two parallel lists, so a right address paired with
    // the wrong tag's bandwidth fails as well.
    EXPECT_EQ(urls, c.expected_urls);
    EXPECT_EQ(bandwidths, c.expected_bandwidths);
  }
}

// A variant whose AUDIO group names a rendition with a playlist of its own
// carries no sound in its segments: the rendition a player would take goes
// with it.
TEST(ParseMasterPlaylist, FindsTheAudioRenditionOfAVariantsGroup) {
  struct Case {
    const char* name;
    const char* renditions;
    const char* group;
    std::optional<std::string> expected;
  };
  // The choice is made within the group first and the address is read afterwards. That is why the
  // fourth row expects nothing: the default rendition has no URI, and the parser must not fall
  // back to alt.m3u8. In the third row a DEFAULT=YES entry of group b must not win for group a.
  const Case cases[] = {
      {"the default one",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"en.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"fr\",DEFAULT=YES,URI=\"fr/a.m3u8\"\n",
       "a", "https://cdn.example/v/fr/a.m3u8"},
      {"else one a player may select",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"en.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"de\",AUTOSELECT=YES,URI=\"de.m3u8\"\n",
       "a", "https://cdn.example/v/de.m3u8"},
      {"else the first of the group",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",DEFAULT=YES,URI=\"other.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"https://audio.example/a.m3u8\"\n",
       "a", "https://audio.example/a.m3u8"},
      {"none when the chosen rendition is in the variant's own segments",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",DEFAULT=YES\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"alt.m3u8\"\n",
       "a", std::nullopt},
      {"none for another type or an unknown group",
       "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"a\",URI=\"subs.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",URI=\"b.m3u8\"\n",
       "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variant that names the group gets the higher bandwidth, 900,000 against 100,000, so
    // sorting puts it at index 0. The second variant has no AUDIO attribute and checks that a
    // rendition is not handed to variants that did not ask for one.
    const std::string text = std::string("#EXTM3U\n") + c.renditions +
                             "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,AUDIO=\"" +
                             c.group + "\"\nvideo.m3u8\n" +
                             "#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=320x180\nsmall.m3u8\n";
    const std::vector<MediaVariant> variants = parse_master_playlist(text, playlist_base());
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0].audio_url, c.expected);
    EXPECT_EQ(variants[1].audio_url, std::nullopt);
  }
}

// Lines that are neither blank nor tags count as segments, with or without an EXTINF before them.
// METHOD=NONE, a session key and a discontinuity do not make the playlist fail.
TEST(ParseMediaPlaylist, ResolvesEveryUriLineAgainstThePlaylist) {
  const std::string text =
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n"
      "#EXTINF:4.0,\n  /root/seg1.ts\r\n"
      "../up/seg2.ts\n"
      "?part=3\n"
      "//mirror.example/seg4.ts\n"
      "https://CDN.example/Keep/%7e/./seg5.ts\n"
      "HTTPS://CDN.Example/seg6.ts\n"
      "//exa mple/seg7.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k\"\n"
      "#EXT-X-DISCONTINUITY\n"
      "#EXT-X-ENDLIST\n";
  const CoreResult<std::vector<std::string>> segments = parse_media_playlist(text, playlist_base());
  ASSERT_TRUE(segments.ok()) << core_error_message(segments.error());
  const std::vector<std::string> expected = {
      "https://cdn.example/v/seg0.ts",  "https://cdn.example/root/seg1.ts",
      "https://cdn.example/up/seg2.ts", "https://cdn.example/v/master.m3u8?part=3",
      "https://mirror.example/seg4.ts", "https://CDN.example/Keep/%7e/./seg5.ts",
      "https://cdn.example/seg6.ts",    "//exa mple/seg7.ts",
  };
  EXPECT_EQ(*segments, expected);
}

TEST(ParseMediaPlaylist, RefusesSegmentsThatCannotBeJoinedIntoAPlayableFile) {
  struct Case {
    const char* tag;
    const char* expected;  // empty: accepted
  };
  // Anything but the exact value NONE counts as encryption, so a key tag without a METHOD and one
  // with lower-case none are both refused. The #EXT-X-MAPPED row guards against matching the map
  // tag by a bare prefix, and the indented byte-range row shows that lines are trimmed before tags
  // are compared.
  const Case cases[] = {
      {"#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"", "Encrypted HLS streams are not supported"},
      {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"identity\"",
       "Encrypted HLS streams are not supported"},
      {"#EXT-X-KEY:URI=\"key.bin\"", "Encrypted HLS streams are not supported"},
      {"#EXT-X-KEY:METHOD=none", "Encrypted HLS streams are not supported"},
      {"#EXT-X-KEY:METHOD=NONE", ""},
      {"  #EXT-X-BYTERANGE:1000@0", "HLS byte-range segments are not supported"},
      {"#EXT-X-MAP:URI=\"init.mp4\"", "HLS streams with an initialization map are not supported"},
      {"#EXT-X-MAPPED:whatever", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string text = std::string("#EXTM3U\n") + c.tag + "\n#EXTINF:4,\nseg0.ts\n";
    const CoreResult<std::vector<std::string>> segments =
        parse_media_playlist(text, playlist_base());
    if (std::string_view(c.expected).empty()) {
      EXPECT_TRUE(segments.ok());
    } else {
      // A failed ASSERT leaves the whole test, so later rows do not run; it has to come first
      // because error() is read on the next line.
      ASSERT_FALSE(segments.ok());
      EXPECT_EQ(segments.error(), CoreError::invalid_operation(c.expected));
    }
  }
}

TEST(FetchHlsPlaylist, AcceptsOnlyTextStartingWithTheHeaderAfterWhiteSpace) {
  FakeMediaFetcher server;
  // The bytes C2 A0 are a no-break space in UTF-8, so the white space skipped before the header is
  // not limited to ASCII. The body itself is expected back untouched, leading white space
  // included.
  const std::string ok_body = "\n \xC2\xA0#EXTM3U\n#EXTINF:1,\na.ts\n";
  server.serve("https://h.example/ok.m3u8", ok_body);
  server.serve("https://h.example/lower.m3u8", "\n#extm3u\nx.ts");
  server.serve("https://h.example/html.m3u8", "<html><body>Not found, \"sorry\"</body></html>\n");
  server.serve("https://h.example/gone.m3u8", "#EXTM3U\n", 404);
  // UTF-16 little-endian text behind its byte order mark. The length 16 is passed because the text
  // holds zero bytes that would otherwise end it early, and the literal is split before the 3
  // because \0 followed by 3 would be read as a single octal escape.
  server.serve("https://h.example/bom.m3u8", std::string("\xFF\xFE#\0E\0X\0T\0M\0"
                                                         "3\0U\0",
                                                         16));
  const MediaTextFetcher fetch = server.fetcher();

  const CoreResult<std::string> ok = fetch_hls_playlist(fetch, "https://h.example/ok.m3u8");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, ok_body);

  const CoreResult<std::string> bom = fetch_hls_playlist(fetch, "https://h.example/bom.m3u8");
  ASSERT_TRUE(bom.ok());
  // The byte order mark selects the decoding and is then removed; the header check sees plain
  // text.
  EXPECT_EQ(*bom, "#EXTM3U");

  struct Case {
    const char* url;
    std::string message;
  };
  // The message gives the full body length but quotes just a start of 40 characters: the HTML body
  // has 45 bytes and is cut after "</h". Line breaks and quotes in it are escaped, which keeps the
  // message on one line. The 404 row has a valid header in its body, so the status must be enough
  // to refuse it, and a connection error comes through with its own text.
  const Case failures[] = {
      {"https://h.example/lower.m3u8",
       R"(Invalid operation: URL does not contain a valid HLS playlist (got 13 bytes, starts with "\n#extm3u\nx.ts"))"},
      {"https://h.example/html.m3u8",
       R"(Invalid operation: URL does not contain a valid HLS playlist (got 45 bytes, starts with "<html><body>Not found, \"sorry\"</body></h"))"},
      {"https://h.example/gone.m3u8",
       "Server error: 404 - Failed to fetch HLS playlist: https://h.example/gone.m3u8"},
      {"https://h.example/missing.m3u8", "Network error: Connection refused"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.url);
    const CoreResult<std::string> text = fetch_hls_playlist(fetch, c.url);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(core_error_message(text.error()), c.message);
  }
}

// Byte E9 is é in ISO-8859-1 but not valid UTF-8 on its own. The charset has to be applied before
// the address is resolved; é then becomes the UTF-8 bytes C3 A9 and is percent-encoded as %C3%A9.
TEST(FetchHlsPlaylist, DecodesByTheContentTypeCharset) {
  FakeMediaFetcher server;
  server.serve("https://h.example/latin.m3u8", "#EXTM3U\ncaf\xE9.ts\n", 200,
               "application/vnd.apple.mpegurl; charset=ISO-8859-1");
  const MediaVariant variant = variant_at("https://h.example/latin.m3u8");
  const CoreResult<std::vector<std::string>> segments =
      resolve_hls_segments(server.fetcher(), variant);
  ASSERT_TRUE(segments.ok());
  EXPECT_EQ(*segments, std::vector<std::string>{"https://h.example/caf%C3%A9.ts"});
}

TEST(ListHlsVariants, ListsAMasterAndGivesAMediaPlaylistOneDefaultVariant) {
  FakeMediaFetcher server;
  server.serve("https://h.example/master.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nsd.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2,RESOLUTION=1280x720\nhd.m3u8\n");
  server.serve("https://h.example/A/../media.m3u8", "#EXTM3U\n#EXTINF:4,\ns.ts\n");
  // Both tags lack an address line, so this is a master by its tags yet has no variants. It must
  // be reported as an error and not mistaken for a media playlist, which would get a Default
  // variant.
  server.serve("https://h.example/empty.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-STREAM-INF:BANDWIDTH=2\n");
  const MediaTextFetcher fetch = server.fetcher();

  const auto master = list_hls_variants(fetch, "https://h.example/master.m3u8");
  ASSERT_TRUE(master.ok());
  ASSERT_EQ(master->size(), 2u);
  // The 720p variant is second in the text but has bandwidth 2 against 1, so it is listed first.
  EXPECT_EQ((*master)[0].label, "720p");
  EXPECT_EQ((*master)[1].url, "https://h.example/sd.m3u8");

  const auto media = list_hls_variants(fetch, "https://h.example/A/../media.m3u8");
  ASSERT_TRUE(media.ok());
  MediaVariant expected;
  expected.url = "https://h.example/A/../media.m3u8";
  expected.label = "Default";
  // Compares whole variants, so fields not set here must still hold their defaults. The address is
  // the one passed in, with A/../ left as it was.
  EXPECT_EQ(*media, std::vector<MediaVariant>{expected});

  const auto empty = list_hls_variants(fetch, "https://h.example/empty.m3u8");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(),
            CoreError::invalid_operation("No variants found in HLS master playlist"));
  // Resolving the same playlist also fails, but with a message of its own, so the two callers can
  // be told apart.
  const auto expanded = resolve_hls_segments(fetch, variant_at("https://h.example/empty.m3u8"));
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error(), CoreError::invalid_operation("Empty HLS master playlist"));
}

TEST(ResolveHlsSegments, FollowsOneLevelOfMasterToItsHighestBandwidthVariant) {
  FakeMediaFetcher server;
  server.serve("https://h.example/top.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=9\nsub/high.m3u8\n");
  server.serve("https://h.example/sub/high.m3u8", "#EXTM3U\n#EXTINF:4,\n0.ts\n#EXTINF:4,\n1.ts\n");
  server.serve("https://h.example/nested.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\ntop.m3u8\n");
  server.serve("https://h.example/locked.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlocked-media.m3u8\n");
  server.serve("https://h.example/locked-media.m3u8",
               "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:4,\n0.ts\n");
  const MediaTextFetcher fetch = server.fetcher();

  const auto segments = resolve_hls_segments(fetch, variant_at("https://h.example/top.m3u8"));
  ASSERT_TRUE(segments.ok());
  // The segments resolve against sub/high.m3u8, the playlist they were read from, and not against
  // top.m3u8; hence the sub/ in both addresses.
  EXPECT_EQ(*segments,
            (std::vector<std::string>{"https://h.example/sub/0.ts", "https://h.example/sub/1.ts"}));
  // The fetcher keeps adding to one list of requests, so this check must come before the later
  // resolves. It proves that low.m3u8 was not asked for.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"https://h.example/top.m3u8",
                                                         "https://h.example/sub/high.m3u8"}));

  // A master under a master is never taken for a list of segments.
  const auto nested = resolve_hls_segments(fetch, variant_at("https://h.example/nested.m3u8"));
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(),
            CoreError::invalid_operation("HLS master playlist leads to another master playlist: "
                                         "https://h.example/top.m3u8"));

  // The refusal comes from the media playlist one level down and must reach the caller unchanged.
  const auto locked = resolve_hls_segments(fetch, variant_at("https://h.example/locked.m3u8"));
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(),
            CoreError::invalid_operation("Encrypted HLS streams are not supported"));
}

// Playlists that lead back to a master (themselves, or two that name each
// other) must fail, not hand out playlist texts as the video.
TEST(ResolveHlsSegments, AMasterThatLeadsToAMasterAgainFailsWithAClearError) {
  FakeMediaFetcher server;
  server.serve("https://h.example/self.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nself.m3u8\n");
  server.serve("https://h.example/a.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nb.m3u8\n");
  server.serve("https://h.example/b.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n");
  const MediaTextFetcher fetch = server.fetcher();

  struct Case {
    const char* listed;
    const char* again;
  };
  // Listing reads one playlist and so succeeds even in a loop. For the pair, listing a gives b;
  // resolving b finds a master whose variant is a, and a is a master again, so the message names
  // a. The self row reaches the same error with one address.
  for (const Case& c : {Case{"https://h.example/self.m3u8", "https://h.example/self.m3u8"},
                        Case{"https://h.example/a.m3u8", "https://h.example/a.m3u8"}}) {
    SCOPED_TRACE(c.listed);
    const auto variants = list_hls_variants(fetch, c.listed);
    ASSERT_TRUE(variants.ok());
    const auto segments = resolve_hls_segments(fetch, variants->front());
    ASSERT_FALSE(segments.ok());
    EXPECT_EQ(core_error_message(segments.error()),
              std::string("Invalid operation: HLS master playlist leads to another master "
                          "playlist: ") +
                  c.again);
  }
}

TEST(ResolveHlsSegments, AnUnparseablePlaylistAddressIsAnInvalidUrl) {
  FakeMediaFetcher server;
  // The address is served with a valid header, so a missing response cannot be the cause of the
  // failure; it has to come from the address having no scheme or host to resolve against.
  server.serve("relative/only.m3u8", "#EXTM3U\nseg.ts\n");
  const auto listed = list_hls_variants(server.fetcher(), "relative/only.m3u8");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(core_error_message(listed.error()), "Invalid URL: relative URL without a base");
}

}  // namespace
}  // namespace velmora
