/*
 * Pins down what parse_mpd takes from a DASH manifest and what it passes over. Most tests feed a
 * small manifest through parsed() and look at the adaptation sets and their representations:
 * inherited attributes, merged segment templates, segment lists, base addresses and protection
 * marks. Values that cannot be read become absent or fall back to a default and do not fail the
 * parse; only broken markup gives an error. mpd_duration_seconds is tested by itself, as it turns
 * the duration text into seconds.
 */
#include "core/media/dash_manifest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

// On an error this returns an empty manifest after failing the EXPECT, so the caller's ASSERT on
// the number of sets stops the test before anything is indexed.
MpdManifest parsed(const std::string& text) {
  CoreResult<MpdManifest> manifest = parse_mpd(text);
  EXPECT_TRUE(manifest.ok()) << core_error_message(manifest.error());
  return manifest.ok() ? std::move(manifest).value() : MpdManifest{};
}

TEST(MpdDurationSeconds, ReadsHoursMinutesAndSecondsOnly) {
  struct Case {
    const char* value;
    double expected;
  };
  // "PT2M10.5S" is 2*60 + 10.5 = 130.5. A value with a day part gives 0 as a whole, so the 2 hours
  // of "P1DT2H" are not counted. M means minutes even without a T, which makes "P1M" 60. A number
  // without a unit gives 0, and a lowercase value is not recognised.
  const Case cases[] = {
      {"PT1H30M", 5400}, {"PT2M10.5S", 130.5}, {"PT0H3M30.000S", 210},
      {"P1DT2H", 0},     {"P1M", 60},          {" PT10S\n", 10},
      {"PTPT5S", 5},     {"pt5s", 0},          {"PT1.5H", 5400},
      {"PTxS", 0},       {"PT10", 0},          {"PT1e1S", 10},
      {"PT+3S", 3},      {"PT-3S", -3},        {"", 0},
      {"PT0S", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(mpd_duration_seconds(c.value), c.expected);
  }
}

TEST(ParseMpd, RepresentationsInheritTheAdaptationSetAndOverrideIt) {
  const MpdManifest manifest = parsed(R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" mediaPresentationDuration="PT10S" type="static">
  <BaseURL>https://ignored.example/</BaseURL>
  <Period>
    <AdaptationSet mimeType="video/mp4" codecs="avc1.64001f">
      <SegmentTemplate media="v_$RepresentationID$_$Number$.m4s" initialization="v_$RepresentationID$_init.mp4"
                       startNumber="1" timescale="1000" duration="4000"/>
      <Representation id="v720" width="1280" height="720" bandwidth="2500000"/>
      <Representation id="v360" width="+640" height="-360" bandwidth="99999999999999999999"
                      codecs="avc1.42c01e" mimeType="video/webm">
        <SegmentTemplate media="low_$Number$.m4s" duration="2000"/>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4">
      <Representation id="a1" bandwidth="128000" codecs="mp4a.40.2">
        <SegmentTemplate media="a_$Number$.m4s" timescale="x" startNumber="y" duration="z"/>
      </Representation>
      <Representation id="a2" bandwidth="64000"/>
    </AdaptationSet>
  </Period>
</MPD>)");
  EXPECT_DOUBLE_EQ(manifest.duration_seconds, 10);
  ASSERT_EQ(manifest.adaptation_sets.size(), 2u);

  const MpdAdaptationSet& video = manifest.adaptation_sets[0];
  ASSERT_EQ(video.representations.size(), 2u);
  const MpdRepresentation& hd = video.representations[0];
  EXPECT_EQ(hd.id, "v720");
  EXPECT_EQ(hd.width, 1280u);
  EXPECT_EQ(hd.height, 720u);
  EXPECT_EQ(hd.bandwidth, 2'500'000u);
  EXPECT_EQ(hd.codecs, "avc1.64001f");
  EXPECT_EQ(hd.mime_type, "video/mp4");
  // The BaseURL directly under MPD is not handed down to the representations.
  EXPECT_EQ(hd.base_url, std::nullopt);
  // This representation has no template of its own, so it gets the set's unchanged.
  EXPECT_EQ(hd.segment_template,
            (MpdSegmentTemplate{"v_$RepresentationID$_$Number$.m4s",
                                "v_$RepresentationID$_init.mp4", 1, 1000, 4000, false}));

  const MpdRepresentation& sd = video.representations[1];
  // A leading plus sign is accepted, while a negative height is treated as absent. So is the
  // bandwidth of twenty nines, which is above the largest 64-bit value, 18446744073709551615.
  EXPECT_EQ(sd.width, 640u);
  EXPECT_EQ(sd.height, std::nullopt);
  EXPECT_EQ(sd.bandwidth, std::nullopt);
  EXPECT_EQ(sd.codecs, "avc1.42c01e");
  EXPECT_EQ(sd.mime_type, "video/webm");
  // Templates merge attribute by attribute: media and the duration 2000 are its own, while the
  // initialization, start number 1 and timescale 1000 come from the set.
  EXPECT_EQ(sd.segment_template,
            (MpdSegmentTemplate{"low_$Number$.m4s", "v_$RepresentationID$_init.mp4", 1, 1000, 2000,
                                false}));
  // The Representation's template became the set's too.
  EXPECT_EQ(video.segment_template, sd.segment_template);

  const MpdAdaptationSet& audio = manifest.adaptation_sets[1];
  ASSERT_EQ(audio.representations.size(), 2u);
  // Numbers that cannot be read fall back to a start number of 1, a timescale of 1 and a duration
  // of 0. The missing initialization stays absent.
  EXPECT_EQ(audio.representations[0].segment_template,
            (MpdSegmentTemplate{"a_$Number$.m4s", std::nullopt, 1, 1, 0, false}));
  EXPECT_EQ(audio.representations[0].mime_type, "audio/mp4");
  // Started after the first one's template reached the set, so it inherits it.
  EXPECT_EQ(audio.representations[1].segment_template, audio.representations[0].segment_template);
  EXPECT_EQ(audio.representations[1].codecs, std::nullopt);
}

TEST(ParseMpd, ReadsSegmentListsBaseUrlTextAndReferences) {
  // Elements are placed where they should not count, before and after the list and outside any
  // set, to show that position decides whether they are read.
  const MpdManifest manifest = parsed(R"(<MPD>
  <AdaptationSet>
    <SegmentURL media="outside-list.m4s"/>
    <Representation id="r1">
      <BaseURL> media/r1.mp4?a=1&amp;b=&#50;&#x33; </BaseURL>
      <SegmentList>
        <Initialization sourceURL="init.mp4"/>
        <SegmentURL media="s1.m4s?x=1&amp;y=2"/>
        <SegmentURL mediaRange="0-99"/>
        <SegmentURL media="&lt;s2&gt;.m4s"/>
      </SegmentList>
      <SegmentURL media="after-list.m4s"/>
    </Representation>
    <Representation id="r2"><BaseURL><![CDATA[cdata.mp4]]></BaseURL></Representation>
    <Representation id="r3"><BaseURL>first.mp4</BaseURL><Label>second</Label></Representation>
  </AdaptationSet>
  <Representation id="orphan"/>
</MPD>)");
  // The representation outside any AdaptationSet neither joins the set before it nor starts one.
  ASSERT_EQ(manifest.adaptation_sets.size(), 1u);
  const auto& representations = manifest.adaptation_sets[0].representations;
  ASSERT_EQ(representations.size(), 3u);
  // Surrounding blanks are trimmed and references are decoded: "&amp;" gives "&", "&#50;" gives
  // "2" and "&#x33;" gives "3", so b becomes 23.
  EXPECT_EQ(representations[0].base_url, "media/r1.mp4?a=1&b=23");
  // Two of the five SegmentURL elements remain. One stands before the list, one after it, and the
  // one with only a byte range has no address to add.
  EXPECT_EQ(representations[0].segment_urls,
            (std::vector<std::string>{"s1.m4s?x=1&y=2", "<s2>.m4s"}));
  // Text inside a CDATA section is not taken as a base address.
  EXPECT_EQ(representations[1].base_url, std::nullopt);
  EXPECT_EQ(representations[2].base_url, "second");
  // Without a mediaPresentationDuration the length is 0, not an error.
  EXPECT_DOUBLE_EQ(manifest.duration_seconds, 0);
}

TEST(ParseMpd, NeverExpandsEntitiesBeyondThePredefinedOnes) {
  // Declared entities are passed over where they are used: the text or the
  // attribute holding one is not read, and nothing is expanded.
  const MpdManifest manifest = parsed(R"(<?xml version="1.0"?>
<!DOCTYPE MPD [
  <!ENTITY site "https://evil.example/">
  <!ENTITY lol "lol">
  <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY ext SYSTEM "file:///etc/passwd">
]>
<MPD>
  <AdaptationSet>
    <Representation id="&site;x" bandwidth="1" codecs="&lol3;">
      <BaseURL>&site;video.mp4</BaseURL>
    </Representation>
    <Representation id="r2" bandwidth="2"><BaseURL>&ext;</BaseURL></Representation>
  </AdaptationSet>
</MPD>)");
  ASSERT_EQ(manifest.adaptation_sets.size(), 1u);
  const auto& representations = manifest.adaptation_sets[0].representations;
  ASSERT_EQ(representations.size(), 2u);
  // The whole attribute is dropped, not just the entity: the "x" after the reference is not kept
  // as an id. The bandwidth between the two dropped attributes is still read.
  EXPECT_EQ(representations[0].id, std::nullopt);
  EXPECT_EQ(representations[0].codecs, std::nullopt);
  EXPECT_EQ(representations[0].bandwidth, 1u);
  EXPECT_EQ(representations[0].base_url, std::nullopt);
  EXPECT_EQ(representations[1].base_url, std::nullopt);
}

TEST(ParseMpd, MatchesNamesExactlyAndNotesContentProtection) {
  const MpdManifest prefixed = parsed(R"(<mpd:MPD xmlns:mpd="urn:mpeg:dash:schema:mpd:2011">
  <mpd:AdaptationSet><mpd:Representation id="a" height="720"/></mpd:AdaptationSet>
  <adaptationset><representation id="b"/></adaptationset>
</mpd:MPD>)");
  // Names are compared with their prefix and in exact case, so neither "mpd:AdaptationSet" nor
  // "adaptationset" opens a set.
  EXPECT_TRUE(prefixed.adaptation_sets.empty());

  const MpdManifest manifest = parsed(R"(<MPD>
  <AdaptationSet><ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011"/>
    <Representation id="a"/></AdaptationSet>
  <AdaptationSet><Representation id="b"><ContentProtection/></Representation>
    <Representation id="c"/></AdaptationSet>
</MPD>)");
  ASSERT_EQ(manifest.adaptation_sets.size(), 2u);
  EXPECT_TRUE(manifest.adaptation_sets[0].content_protected);
  // The mark stays on the element that holds the ContentProtection. A protected set does not mark
  // its representations, and a protected representation marks neither its set nor its neighbour,
  // so a user of the manifest has to look at both flags.
  EXPECT_FALSE(manifest.adaptation_sets[0].representations[0].content_protected);
  EXPECT_FALSE(manifest.adaptation_sets[1].content_protected);
  EXPECT_TRUE(manifest.adaptation_sets[1].representations[0].content_protected);
  EXPECT_FALSE(manifest.adaptation_sets[1].representations[1].content_protected);
}

TEST(ParseMpd, TakesTheTextAsUtf8WhateverTheDeclarationSays) {
  // The third entry is no declaration but a UTF-8 byte order mark, which must be skipped before
  // the markup begins.
  for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                  "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(declaration);
    const MpdManifest manifest =
        parsed(std::string(declaration) +
               "\n<MPD><AdaptationSet><Representation id=\"caf\xC3\xA9\"><BaseURL>\xE6\x97\xA5.mp4"
               "</BaseURL></Representation><Representation id=\"bad\xFF\"/></AdaptationSet></MPD>");
    ASSERT_EQ(manifest.adaptation_sets.size(), 1u);
    const auto& representations = manifest.adaptation_sets[0].representations;
    ASSERT_EQ(representations.size(), 2u);
    // C3 A9 is the UTF-8 form of one accented letter. Were the declared ISO-8859-1 followed, it
    // would be read as two characters and the id would differ.
    EXPECT_EQ(representations[0].id, "caf\xC3\xA9");
    EXPECT_EQ(representations[0].base_url, "\xE6\x97\xA5.mp4");
    // FF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and the rest of
    // the id is kept.
    EXPECT_EQ(representations[1].id, "bad\xEF\xBF\xBD");
  }
}

TEST(ParseMpd, ReportsTheReadersErrorForMalformedMarkup) {
  // In turn: an end tag that does not match the open element, an end tag after the root has
  // closed, an attribute value that is never closed, and text without any element.
  const char* const malformed[] = {
      "<MPD><AdaptationSet></MPD>",
      "<MPD><AdaptationSet></AdaptationSet></MPD></MPD>",
      "<MPD><Representation id=\"a></MPD>",
      "not xml at all",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    const CoreResult<MpdManifest> manifest = parse_mpd(text);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().kind, CoreErrorKind::InvalidOperation);
    EXPECT_TRUE(manifest.error().text.starts_with("MPD XML parse error: "))
        << manifest.error().text;
    // The prefix has to be followed by some message from the reader, whose wording is not fixed
    // here.
    EXPECT_GT(manifest.error().text.size(), std::string_view("MPD XML parse error: ").size());
  }
  // Text of blanks only is not malformed: it gives a manifest without sets, in contrast to the
  // plain words refused above.
  const CoreResult<MpdManifest> empty = parse_mpd(" \n");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->adaptation_sets.empty());
}

}  // namespace
}  // namespace velmora
