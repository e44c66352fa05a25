/*
 * Checks how a saved stream gets its name, from judging a candidate to building the final file
 * name. The first tests cover the parts: which names are rejected or replaced, which extension the
 * leading bytes call for, and how a label or an extension is attached. The last ones run
 * media_file_name, which tries the caller's name, then the title, then the address, and hold the
 * result to one plain component within the byte cap. Most tests walk a table of cases, with
 * SCOPED_TRACE naming the failing row.
 */
#include "core/media/media_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/media/media_container.hpp"
#include "core/transfer/filename.hpp"

namespace velmora {
namespace {

// The count is of copies, not bytes: a three-byte character repeated 66 times gives 198 bytes. The
// length limits below are all measured in bytes.
std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A name from a browser or a probe that reads like a placeholder gives way
// to a derived one; a name the user was shown in the dialog stays theirs
// unless it names the playlist or manifest or is nothing but an extension.
TEST(IsBadMediaFilename, RejectsPlaylistNamesAndPlaceholdersUnlessTheUserSawThem) {
  struct Case {
    const char* name;
    bool bad;
    bool unusable_when_shown;
  };
  // Playlist extensions are matched in any case and rejected even when shown. The rows fit .ts
  // coming off before .mp4, once each: video.mp4.ts comes down to the placeholder video, while
  // index.ts.mp4 comes down to index.ts, which is none. Other extensions stay on, so master.mkv
  // passes, and m3u8 without a dot is an ordinary name.
  const Case cases[] = {
      {"Index.M3U8", true, true},     {"Live.MPD", true, true},   {"clip.m3u8", true, true},
      {"video.ts", true, false},      {"VIDEO.TS", true, false},  {"master", true, false},
      {"playlist.mp4", true, false},  {"video.mp4", true, false}, {".ts", true, true},
      {".mp4.ts", true, true},        {"", true, true},           {"index.ts.mp4", false, false},
      {"video.mp4.ts", true, false},  {"clip.ts", false, false},  {"video1.ts", false, false},
      {"my video.mp4", false, false}, {"x.ts.ts", false, false},  {"master.mkv", false, false},
      {"x.m3u8.ts", false, false},    {"m3u8", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_bad_media_filename(c.name), c.bad);
    EXPECT_EQ(is_unusable_shown_media_filename(c.name), c.unusable_when_shown);
  }
}

// A restart keeps the name the row has shown since the start, placeholder
// or not; only a name that is no plain component is replaced.
TEST(StoredMediaFilename, ReplacesOnlyNamesThatAreNoPlainComponent) {
  struct Case {
    std::string name;
    bool replace;
  };
  // The NUL row passes its length of 7, because a plain C string would end at the NUL and test
  // only "nul". The c1 and rlo rows hold a control character and a right-to-left override encoded
  // in UTF-8, so a check of single ASCII bytes would miss them. The last two rows pin the limit:
  // 240 bytes stay, 241 are replaced.
  const Case cases[] = {
      {"video.mp4", false},
      {"playlist.ts.mp4", false},
      {"Index.ts", false},
      {"master", false},
      {"index.m3u8", false},
      {".ts", false},
      {"clip.ts", false},
      {"", true},
      {"..", true},
      {"../escape.ts", true},
      {"dir/clip.ts", true},
      {"a\\b.ts", true},
      {std::string("nul\0.ts", 7), true},
      {"tab\t.ts", true},
      {"c1\xC2\x85.ts", true},
      {"rlo\xE2\x80\xAEst.ts", true},
      {repeated("x", 241), true},
      {repeated("x", 240), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_replace_stored_media_filename(c.name), c.replace);
  }
}

// What a kept stream is named after: its first bytes.
TEST(ContainerExtension, TellsTheContainerByItsFirstBytes) {
  struct Case {
    const char* name;
    std::string head;
    std::optional<std::string_view> extension;
  };
  // Heads with NUL bytes need an explicit length. The box literals are split after the size
  // because a hex escape takes in every hex digit that follows, so \x1C would swallow the f of
  // ftyp. The box type sits in bytes 4 to 7, after the four-byte size; the last row has only six
  // bytes, too few to hold it.
  const Case cases[] = {
      {"transport stream", std::string("\x47\x40\x00\x10", 4), ".ts"},
      {"MP4 file type box",
       std::string("\0\0\0\x1C"
                   "ftypisom",
                   12),
       ".mp4"},
      {"DASH segment type box",
       std::string("\0\0\0\x18"
                   "styp",
                   8),
       ".mp4"},
      {"fragment without a type box",
       std::string("\0\0\0\x10"
                   "moof",
                   8),
       ".mp4"},
      {"WebM", std::string("\x1A\x45\xDF\xA3\x9F", 5), ".webm"},
      {"HTML", "<!DOCTYPE html>", std::nullopt},
      {"empty", "", std::nullopt},
      {"a box type too short",
       std::string("\0\0\0\x08"
                   "ft",
                   6),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(container_extension(c.head), c.extension);
  }
  EXPECT_EQ(with_container_extension("Harbour [480p].ts", ".mp4"), "Harbour [480p].mp4");
  EXPECT_EQ(with_container_extension("clip.mp4", ".ts"), "clip.ts");
  EXPECT_EQ(with_container_extension("clip.webm", ".webm"), "clip.webm");
  // Nothing stands before the dot, so .ts counts as the name itself and the new extension is
  // added, not swapped in.
  EXPECT_EQ(with_container_extension(".ts", ".mp4"), ".ts.mp4");
}

TEST(VariantLabelSuffix, BracketsTheLabelUnlessItSaysNothing) {
  EXPECT_EQ(variant_label_suffix("720p"), " [720p]");
  EXPECT_EQ(variant_label_suffix("Audio 128kbps"), " [Audio 128kbps]");
  // The words that say nothing are matched without regard to case. The suffix carries its own
  // leading space, so an empty result leaves no stray blank in the name.
  EXPECT_EQ(variant_label_suffix("DEFAULT"), "");
  EXPECT_EQ(variant_label_suffix("Unknown"), "");
  EXPECT_EQ(variant_label_suffix(""), "");
}

TEST(WithMediaExtension, EndsEveryNameInTsOrMp4) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Here .ts is matched by exact case, so CLIP.TS gains a second one. Every trailing .m3u8 is
  // dropped, not just the last. An empty name yields a bare .ts, which is_bad_media_filename
  // rejects, so callers need to test the name first.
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
  // A forbidden character becomes one underscore however many bytes it takes. A caller's name is
  // cut to 180 bytes before .ts is added. Other cuts aim at 240 in total and spare the extension:
  // 200 of title, 2 for the space and bracket, 35 of label and 3 for .ts, so the closing bracket
  // is lost; an address segment keeps 237. In a scheme such as foo a backslash does not separate
  // path segments, so it reaches the name and is replaced.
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
    // These two rules hold for every row whatever its expected text, so a new row with a wrong
    // expectation still cannot pass an unusable name.
    EXPECT_TRUE(is_plain_file_name(name));
    EXPECT_LE(name.size(), kMaxFilenameBytes);
  }
}

TEST(MediaFileName, CutsMultiByteTextOnACharacterBoundary) {
  const std::string cjk = "\xE6\x97\xA5";
  // The title's 198 bytes are within the 200 allowed, so it is used. With " [" that makes 200,
  // twelve label characters add 36, and .ts brings it to 239. A thirteenth would reach 242, past
  // the cap of 240, and cutting at exactly 240 would split it.
  const std::string name =
      media_file_name(std::nullopt, repeated(cjk, 66), repeated(cjk, 20), "https://x/a.m3u8");
  EXPECT_TRUE(is_plain_file_name(name));
  EXPECT_TRUE(name.ends_with(".ts"));
  // 198 bytes of title, " [" and as many whole characters as fit before ".ts".
  EXPECT_EQ(name, repeated(cjk, 66) + " [" + repeated(cjk, 12) + ".ts");
}

}  // namespace
}  // namespace velmora
