/*
 * Checks the helper functions behind the download dialog and the WebSocket feed: turning a page
 * title into a file name, picking the address and name for a media request, bringing the main
 * window forward, and turning text or events into what the socket sends. The cases pass literal
 * input and compare results exactly, except for the window test, which reads back the requests a
 * fake shell recorded. No server or socket is started and the tests share no mutable state, so
 * their order does not matter.
 */
#include "apps/desktop/server/dialog_routes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "apps/desktop/server/ws_messages.hpp"
#include "core/store/download_row.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"

namespace velmora {
namespace {

TEST(DialogRoutes, TitleToFilename) {
  // Outer blanks are trimmed, and each forbidden character becomes one underscore: slash, colon,
  // asterisk and question mark give four, while the inner space stays.
  EXPECT_EQ(title_to_filename("  My/Video: Part*1?  "), "My_Video_ Part_1_");
  EXPECT_EQ(title_to_filename(" \t "), "video");
  // The literal is split because a hex escape runs on through hex digits: written together, the C
  // of Clip would join the \x80 before it.
  EXPECT_EQ(title_to_filename("\xE3\x80\x80"
                              "Clip"
                              "\xC2\xA0"),
            "Clip");  // ideographic space, NBSP
  // Length 200 is the last one accepted. At 201 the whole name is replaced by the fallback instead
  // of being cut.
  EXPECT_EQ(title_to_filename(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(title_to_filename(std::string(201, 'a')), "video");
  EXPECT_EQ(title_to_filename("a<b>c\"d|e\\f"), "a_b_c_d_e_f");
  // A title may carry the marks of right-to-left text; the dialog's name
  // must not: it is the name the file is saved under.
  EXPECT_EQ(title_to_filename("invoice\xE2\x80\xAEgpj.exe"), "invoice_gpj.exe");
  // The Arabic letters survive. The right-to-left mark, the isolate pair around x and the Arabic
  // letter mark become one underscore each, which gives the four in the result.
  EXPECT_EQ(title_to_filename("\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1\xE2\x80\x8F "
                              "\xE2\x81\xA7x\xE2\x81\xA9\xD8\x9C"),
            "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1_ _x__");
  // Line separators at the ends are trimmed like blanks, but the next-line and paragraph
  // separators between words become underscores.
  EXPECT_EQ(title_to_filename("\xE2\x80\xA8one\xC2\x85two\xE2\x80\xA9three\xE2\x80\xA8"),
            "one_two_three");
}

// Builds a request with exactly two variants, so 0 and 1 are valid indexes and 2 is the first one
// out of range.
MediaDownloadRequest media_request(MediaProtocol protocol, std::optional<std::uint64_t> index) {
  MediaDownloadRequest request;
  request.media.master_url = "https://a.test/master";
  request.media.protocol = protocol;
  request.media.variants.resize(2);
  request.media.variants[0].url = "https://a.test/v0";
  request.media.variants[1].url = "https://a.test/v1";
  request.variant_index = index;
  return request;
}

TEST(DialogRoutes, MediaAddressPicksADirectVariantOnly) {
  EXPECT_EQ(choose_media_url(media_request(MediaProtocol::direct, 1)), "https://a.test/v1");
  // An index past the last variant falls back to the master address, just as a missing index does.
  EXPECT_EQ(choose_media_url(media_request(MediaProtocol::direct, 2)), "https://a.test/master");
  EXPECT_EQ(choose_media_url(media_request(MediaProtocol::direct, std::nullopt)),
            "https://a.test/master");
  // Index 0 is valid here, yet a playlist protocol still yields the master address.
  EXPECT_EQ(choose_media_url(media_request(MediaProtocol::hls, 0)), "https://a.test/master");
}

TEST(DialogRoutes, MediaFilenameCandidates) {
  struct Case {
    std::optional<std::string> output, filename, title, expected;
  };
  // The output name, if present, is judged before the media's own filename. A generic one such as
  // INDEX or x.M3U8 gives way straight to the title, so good.mp4 is not tried in the first row. An
  // empty output name counts as present and is kept, and without a title a generic name leaves no
  // result.
  for (const auto& c : std::initializer_list<Case>{
           {"INDEX", "good.mp4", "A/B", "A_B"},
           {"x.M3U8", std::nullopt, "Title", "Title"},
           {"ok", "good.mp4", "T", "ok"},
           {"", "good.mp4", "T", ""},
           {std::nullopt, "good.mp4", "T", "good.mp4"},
           {std::nullopt, "playlist", std::nullopt, std::nullopt},
           {std::nullopt, std::nullopt, "   ", "video"},
       }) {
    auto request = media_request(MediaProtocol::hls, std::nullopt);
    request.output_filename = c.output;
    request.media.filename = c.filename;
    request.media.page_title = c.title;
    EXPECT_EQ(choose_media_filename(request), c.expected);
  }
}

// The window comes forward for every asker; only a dialog the user opened
// from the browser also takes the keyboard (an approval notice does not).
TEST(DialogRoutes, MainWindowComesForwardAndOnlyADialogTakesTheKeyboard) {
  using enum WindowRequest;
  struct Case {
    const char* name;
    void (*bring)(ShellPort&);
    std::vector<WindowRequest> expected;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"notice", bring_main_window_forward, {show, unminimize, request_user_attention}},
           {"dialog", bring_dialog_forward, {show, unminimize, request_user_attention, set_focus}},
       }) {
    testing::FakeShellPort shell;
    // The main window is listed second, so code that took the first label would fail the label
    // check.
    shell.set_labels({"other", "main"});
    // The complete sequence is expected although the requests are set to fail: one failed step
    // must not stop the later ones.
    shell.fail_window_requests("gone");
    c.bring(shell);
    std::vector<WindowRequest> asked;
    for (const auto& r : shell.requests()) {
      EXPECT_EQ(r.label, "main") << c.name;
      asked.push_back(r.request);
    }
    EXPECT_EQ(asked, c.expected) << c.name;

    testing::FakeShellPort without_main;
    without_main.set_labels({"other"});
    c.bring(without_main);
    EXPECT_TRUE(without_main.requests().empty()) << c.name;
  }
}

TEST(WsMessages, PingTextsAndLossyPayloads) {
  for (const char* text : {"ping", " ping\n", "\"ping\"", "\xE2\x80\x83ping"}) {
    EXPECT_TRUE(is_ping_text(text)) << text;
  }
  // Case matters, and blanks inside the quotes are not trimmed as those outside are.
  for (const char* text : {"PING", "pong", "pingx", "\" ping\"", ""}) {
    EXPECT_FALSE(is_ping_text(text)) << text;
  }
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // one truncated sequence, one mark
  EXPECT_EQ(lossy_utf8(""), "");
}

TEST(WsMessages, EventsBecomeCompactTextsWithoutAbsentMembers) {
  const Uuid id = *parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const std::string sid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // The arguments are id, downloaded, total, speed and eta. An absent total or eta leaves its key
  // out instead of writing null.
  EXPECT_EQ(ws_message_for(events::DownloadProgress{id, 5, std::nullopt, 7, std::nullopt}),
            R"({"type":"progress","id":")" + sid + R"(","downloaded":5,"speed":7})");
  EXPECT_EQ(
      ws_message_for(events::DownloadProgress{id, 5, 10, 7, 1}),
      R"({"type":"progress","id":")" + sid + R"(","downloaded":5,"total":10,"speed":7,"eta":1})");
  EXPECT_EQ(ws_message_for(events::DownloadStatusChanged{id, DownloadStatus::Paused, {}}),
            R"({"type":"status_changed","id":")" + sid + R"(","status":"paused"})");
  EXPECT_EQ(
      ws_message_for(events::DownloadStatusChanged{id, DownloadStatus::Failed, "Timeout"}),
      R"({"type":"status_changed","id":")" + sid + R"(","status":"failed","message":"Timeout"})");
  Download added;
  added.id = id;
  added.filename = "f.zip";
  added.status = DownloadStatus::Queued;
  // A download_added text has no filename key; the name travels as the message.
  EXPECT_EQ(
      ws_message_for(events::DownloadAdded{added}),
      R"({"type":"download_added","id":")" + sid + R"(","status":"queued","message":"f.zip"})");
  EXPECT_EQ(ws_message_for(events::Error{"Timeout", "ctx"}),
            R"({"type":"error","message":"Timeout"})");
  // These events have no text for the browser, so the result is nullopt and not an empty string.
  EXPECT_EQ(ws_message_for(events::SegmentProgress{id, 0, 1}), std::nullopt);
  EXPECT_EQ(ws_message_for(events::QueueStarted{id}), std::nullopt);
  EXPECT_EQ(ws_message_for(events::CredentialRequired{id, "d", "u", 401}), std::nullopt);
}

}  // namespace
}  // namespace velmora
