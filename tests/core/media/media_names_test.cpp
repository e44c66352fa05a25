#include "core/media/media_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/transfer/filename.hpp"

namespace velmora {
namespace {

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(IsBadMediaFilename, RejectsPlaylistNamesAndPlaceholders) {
  struct Case {
    const char* name;
    bool bad;
  };
  const Case cases[] = {
      {"Index.M3U8", true}, {"Live.MPD", true},      {"clip.m3u8", true},    {"video.ts", true},
      {"VIDEO.TS", true},   {"master", true},        {"playlist.mp4", true}, {".ts", true},
      {"", true},           {"index.ts.mp4", false}, {"video.mp4.ts", true}, {"clip.ts", false},
      {"video1.ts", false}, {"my video.mp4", false}, {"x.ts.ts", false},     {"master.mkv", false},
      {"x.m3u8.ts", false}, {"m3u8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_bad_media_filename(c.name), c.bad);
  }
}

TEST(StoredMediaFilename, ReplacesPlaceholdersAndNamesThatAreNoPlainComponent) {
  struct Case {
    std::string name;
    bool placeholder;
    bool replace;
  };
  const Case cases[] = {
      {"video.mp4", true, true},
      {"Index.ts", true, true},
      {"master", true, true},
      {"playlist.ts.mp4", false, false},
      {"index.m3u8", false, false},
      {".ts", false, false},
      {"clip.ts", false, false},
      {"", false, true},
      {"..", false, true},
      {"../escape.ts", false, true},
      {"dir/clip.ts", false, true},
      {"a\\b.ts", false, true},
      {std::string("nul\0.ts", 7), false, true},
      {"tab\t.ts", false, true},
      {"c1\xC2\x85.ts", false, true},
      {"rlo\xE2\x80\xAEst.ts", false, true},
      {repeated("x", 241), false, true},
      {repeated("x", 240), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_bad_stored_filename(c.name), c.placeholder);
    EXPECT_EQ(should_replace_stored_media_filename(c.name), c.replace);
  }
}

TEST(VariantLabelSuffix, BracketsTheLabelUnlessItSaysNothing) {
  EXPECT_EQ(variant_label_suffix("720p"), " [720p]");
  EXPECT_EQ(variant_label_suffix("Audio 128kbps"), " [Audio 128kbps]");
  EXPECT_EQ(variant_label_suffix("DEFAULT"), "");
  EXPECT_EQ(variant_label_suffix("Unknown"), "");
  EXPECT_EQ(variant_label_suffix(""), "");
}

TEST(WithMediaExtension, EndsEveryNameInTsOrMp4) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"clip", "clip.ts"},       {"clip.mkv", "clip.mkv.ts"},
      {"CLIP.TS", "CLIP.TS.ts"}, {"clip.ts", "clip.ts"},
      {"clip.mp4", "clip.mp4"},  {"live.m3u8", "live.ts"},
      {"a.m3u8.m3u8", "a.ts"},   {"", ".ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_media_extension(c.name), c.expected);
  }
}

TEST(MediaFileName, TakesTheCallersNameThenTheTitleThenTheAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> filename;
    std::optional<std::string> title;
    const char* label;
    const char* url;
    std::string expected;
  };
  const std::string title_200 = repeated("t", 200);
  const Case cases[] = {
      {"caller's name as given", "My Clip.MP4", "Title", "720p", "https://x/a.m3u8",
       "My Clip.MP4.ts"},
      {"caller's name gets .ts", "holiday", std::nullopt, "720p", "https://x/a.m3u8", "holiday.ts"},
      {"bad caller's name counts as absent", "index.m3u8", "My Show", "1080p", "https://x/a.m3u8",
       "My Show [1080p].ts"},
      {"title trimmed, forbidden characters replaced", std::nullopt, "  a/b:c*d?\"<>|e\\f \n",
       "720p", "https://x/a.m3u8", "a_b_c_d_____e_f [720p].ts"},
      {"default label adds nothing", std::nullopt, "Show", "Default", "https://x/a.m3u8",
       "Show.ts"},
      {"title of 200 bytes is used", std::nullopt, title_200, "", "https://x/a.m3u8",
       title_200 + ".ts"},
      {"title of 201 bytes falls to the address", std::nullopt, title_200 + "t", "",
       "https://x/show/hls/master.m3u8", "show.ts"},
      {"white-space title falls to the address", std::nullopt, " \t\xE3\x80\x80", "",
       "https://x/clip.mp4", "clip.mp4"},
      {"address skips hls, dash and playlists", std::nullopt, std::nullopt, "720p",
       "https://x/x/hls/master.m3u8", "x.ts"},
      {"address of only skipped segments", std::nullopt, std::nullopt, "", "https://x/dash/a.mpd",
       "video.ts"},
      {"address ending in a slash", std::nullopt, std::nullopt, "", "https://x/stream/",
       "stream.ts"},
      {"address keeps percent-escapes", std::nullopt, std::nullopt, "", "https://x/a%20b/i.m3u8",
       "a%20b.ts"},
      {"address with a .ts segment", std::nullopt, std::nullopt, "", "https://x/seg.ts?x=1",
       "seg.ts"},
      {"address path only a slash", std::nullopt, std::nullopt, "", "https://x/", "video.ts"},
      {"unparseable address", std::nullopt, std::nullopt, "", "not a url", "video.ts"},
      {"opaque address", std::nullopt, std::nullopt, "", "data:video/mp4,abc", "video.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_file_name(c.filename, c.title, c.label, c.url), c.expected);
  }
}

// Names from the page, a web page or a manifest must never leave the
// destination folder, hide control characters or exceed the name cap.
TEST(MediaFileName, EveryRoadEndsInOnePlainComponentWithinTheCap) {
  struct Case {
    const char* name;
    std::optional<std::string> filename;
    std::optional<std::string> title;
    std::string label;
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"caller's path keeps its last component", "../../.config/autostart/evil.mp4", std::nullopt,
       "", "https://x/a.m3u8", "evil.mp4"},
      {"caller's control characters", std::string("a\0b\x1B\n.mp4", 9), std::nullopt, "",
       "https://x/a.m3u8", "a_b__.mp4"},
      {"caller's name the sanitiser empties falls to the title", "..", "Show", "", "https://x/a",
       "Show.ts"},
      {"caller's long name is cut before .ts is added", repeated("a", 300), std::nullopt, "",
       "https://x/a.m3u8", repeated("a", 180) + ".ts"},
      {"title control characters", std::nullopt, "bell\x07 tab\tC1\xC2\x9B", "", "https://x/a",
       "bell_ tab_C1_.ts"},
      {"title that would show another extension", std::nullopt, "invoice\xE2\x80\xAEgpj.exe", "",
       "https://x/a", "invoice_gpj.exe.ts"},
      {"title line breaks", std::nullopt,
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c\xC2\x85"
       "d",
       "", "https://x/a", "a_b_c_d.ts"},
      {"label from a manifest with separators", std::nullopt, "Show", "../../etc/x\\y",
       "https://x/a.mpd", "Show [.._.._etc_x_y].ts"},
      {"long label is cut, extension kept", std::nullopt, repeated("t", 200), repeated("l", 100),
       "https://x/a.mpd", repeated("t", 200) + " [" + repeated("l", 35) + ".ts"},
      {"long address segment is cut", std::nullopt, std::nullopt, "",
       "https://x/" + repeated("s", 300) + "/a.m3u8", repeated("s", 237) + ".ts"},
      {"non-special address backslash", std::nullopt, std::nullopt, "", "foo://h/a\\b/", "a_b.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = media_file_name(c.filename, c.title, c.label, c.url);
    EXPECT_EQ(name, c.expected);
    EXPECT_TRUE(is_plain_file_name(name));
    EXPECT_LE(name.size(), kMaxFilenameBytes);
  }
}

TEST(MediaFileName, CutsMultiByteTextOnACharacterBoundary) {
  const std::string cjk = "\xE6\x97\xA5";
  const std::string name =
      media_file_name(std::nullopt, repeated(cjk, 66), repeated(cjk, 20), "https://x/a.m3u8");
  EXPECT_TRUE(is_plain_file_name(name));
  EXPECT_TRUE(name.ends_with(".ts"));
  // 198 bytes of title, " [" and as many whole characters as fit before ".ts".
  EXPECT_EQ(name, repeated(cjk, 66) + " [" + repeated(cjk, 12) + ".ts");
}

}  // namespace
}  // namespace velmora
