/*
 * Drives the desktop server over real HTTP requests and compares status, headers and body with
 * exact expected values. Requests go out through the fixture's helpers to port(); side effects are
 * then read back from shell_, which records emitted events and window requests, from the log, or
 * from the download store that store_download fills. The shell_ records pile up within a test, so
 * counts after several requests are running totals, and refusals are proved by the records staying
 * empty. JSON answers are mostly compared as text, which makes key order part of what is checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/server/request_dispatch.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"
#include "types/json_reader.hpp"

namespace velmora::testkit {
namespace {

using Routes = BrowserServerFixture;

// Compared as one whole string, so the order and spacing of the names count. Plain answers,
// preflights and router refusals are all expected to carry it.
const std::string vary = "origin, access-control-request-method, access-control-request-headers";
// Spliced as raw JSON text into the expected status body, so adding or reordering a feature in the
// server must be mirrored here.
const std::string features =
    R"(["show-dialog","show-dialog-batch","downloads","download-control","media-download","websocket"])";

TEST_F(Routes, PingAnswersPongAsTextWithVaryAndNoOriginAllowed) {
  const auto r = get("/ping");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "pong");
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  // A missing header reads as std::nullopt, which differs from a header that is present but empty.
  EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
  EXPECT_EQ(r.header("vary"), vary);
  // The list of methods is expected only in the answer to a preflight, not on an ordinary GET.
  EXPECT_EQ(r.header("access-control-allow-methods"), std::nullopt);
}

TEST_F(Routes, StatusCountsPendingAndDownloadingAndEveryQueue) {
  // The store has no downloads yet, but one queue is already counted: the "Default" queue that
  // exists without any setup.
  EXPECT_EQ(get("/api/status").body,
            R"({"connected":true,"version":"1.0.0","active_downloads":0,"queues":1,"api":1,)"
            R"("features":)" +
                features + "}");
  // One download is stored per listed state. Only Pending and Downloading count as active, so five
  // stored downloads must give 2; Queued and Paused ones must not raise the number.
  for (auto status : {DownloadStatus::Pending, DownloadStatus::Downloading, DownloadStatus::Paused,
                      DownloadStatus::Queued, DownloadStatus::Completed}) {
    store_download(status);
  }
  // The query string must not stop the path from matching its route.
  const auto r = get("/api/status?ignored=1");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(r.body)["active_downloads"], 2);
}

TEST_F(Routes, QueuesAndDownloadsAreTheRecordsJsonForms) {
  const auto queues = nlohmann::json::parse(get("/api/queues").body);
  ASSERT_EQ(queues.size(), 1u);
  // The built-in queue is identified by the nil UUID, so a change to that id would show here.
  EXPECT_EQ(queues[0]["id"], uuid_text(nil_uuid()));
  EXPECT_EQ(queues[0]["name"], "Default");

  // With nothing stored the answer is an empty array, not null or an error.
  EXPECT_EQ(get("/api/downloads").body, "[]");
  const Download older = store_download(DownloadStatus::Paused, "a.bin");
  const Download newer = store_download(DownloadStatus::Queued, "b.bin");
  // The expected list is built from what the pool itself returns, so the route has to keep both
  // the pool's order and the record's full JSON form. ordered_json keeps the members in insertion
  // order, which the text comparison below depends on.
  const auto stored = core_->download_manager->pool()->get_all_downloads();
  ASSERT_TRUE(stored.ok());
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (const auto& d : stored.value()) expected.push_back(download_to_ordered_json(d).value());
  const auto r = get("/api/downloads");
  EXPECT_EQ(r.body, json_text(expected));
  // The list runs from newest to oldest: b.bin was stored second and must come first.
  EXPECT_EQ(nlohmann::json::parse(r.body)[0]["id"], uuid_text(newer.id));
  (void)older;
}

// A name an earlier version stored with a character that shows another
// name reaches the browser cleaned once the program runs again.
TEST_F(Routes, NamesStoredBeforeTheNameRulesAreListedCleanedAfterARestart) {
  const Download turned = store_download(DownloadStatus::Paused, "old\xE2\x80\xAEgpj.exe");
  // The literal is split after \xA8 because a hex escape takes in every hex digit that follows,
  // and the "b" of "break" would otherwise become part of it. The "g" after \xAE above is no hex
  // digit, so that literal needs no split.
  const Download broken = store_download(DownloadStatus::Completed,
                                         "line\xE2\x80\xA8"
                                         "break.txt");
  const Download plain = store_download(DownloadStatus::Queued, "plain.bin");
  // The three names are stored before the restart and listed after it, so the request below shows
  // what the newly started engine makes of old records.
  restart_engine();

  // Keyed by id so that the check does not depend on the order of the list.
  std::map<std::string, std::string> listed;
  for (const auto& element : nlohmann::json::parse(get("/api/downloads").body)) {
    listed[element["id"].get<std::string>()] = element["filename"].get<std::string>();
  }
  // Each offending character becomes one underscore, so U+202E in "old<U+202E>gpj.exe" gives
  // "old_gpj.exe", while a plain name stays as it was.
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{uuid_text(turned.id), "old_gpj.exe"},
                                                        {uuid_text(broken.id), "line_break.txt"},
                                                        {uuid_text(plain.id), "plain.bin"}}));
}

TEST_F(Routes, HeadAnswersLikeGetWithoutABody) {
  // A stored download makes the list longer than "[]", so the content-length compared below is
  // that of a real record.
  store_download(DownloadStatus::Paused);
  BrowserHttpClient client(port());
  const auto head = client.request("HEAD", "/api/downloads");
  const auto full = client.request("GET", "/api/downloads");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-type"), "application/json");
  // HEAD sends no body but must still announce the size the GET body has.
  EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
}

TEST_F(Routes, PreflightOnAnyPath) {
  // A POST route, a GET route and a path with no route all get the same answer, so a preflight
  // must be handled before the router can refuse it with 404 or 405.
  for (const char* path : {"/api/show-dialog", "/api/status", "/no/such/path"}) {
    const auto r =
        browser_request(port(), "OPTIONS", path, {{"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("access-control-allow-methods"), "GET,POST,OPTIONS");
    EXPECT_EQ(r.header("access-control-allow-headers"), "content-type,authorization");
    // Without this header a browser treats the preflight as failed, so a 200 here does not let a
    // foreign page go on with its request.
    EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
    EXPECT_EQ(r.header("vary"), vary);
  }
}

TEST_F(Routes, RouterRefusalsHaveEmptyBodiesAndNoOriginAllowed) {
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    // Left at std::nullopt for the 404 rows, where the Allow header must be absent altogether.
    std::optional<std::string> allow;
  };
  // A known path with the wrong method gives 405 and lists the methods that path takes; anything
  // else gives 404. "abc" is no valid id, yet GET on its pause path is still 405, so the method is
  // settled before the id is parsed. "/pin%67" would decode to "/ping" but must not match: fixed
  // parts of a path are compared undecoded. A trailing slash, an empty id and an unknown action
  // match no route either.
  for (const auto& c : std::initializer_list<Case>{
           {"GET", "/api/show-dialog", 405, "POST"},
           {"PUT", "/api/status", 405, "GET,HEAD,POST"},
           {"POST", "/ping", 405, "GET,HEAD"},
           {"DELETE", "/ws", 405, "GET,HEAD"},
           {"GET", "/api/downloads/abc/pause", 405, "POST"},
           {"GET", "/api/status/", 404, std::nullopt},
           {"POST", "/api/downloads//pause", 404, std::nullopt},
           {"POST", "/api/downloads/x/stop", 404, std::nullopt},
           {"GET", "/pin%67", 404, std::nullopt},
       }) {
    const auto r = browser_request(port(), c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("content-type"), std::nullopt);
    EXPECT_EQ(r.header("allow"), c.allow);
    EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
    EXPECT_EQ(r.header("vary"), vary);
  }
}

TEST_F(Routes, JsonBodyRefusalsInOrderWithTheirTexts) {
  // One byte over the limit, the smallest body that must be refused for its size.
  const std::string big(browser_body_limit + 1, ' ');
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    std::string text;
  };
  // The rows fix the order of the checks: content type, then size, then JSON syntax, then shape.
  // The oversized "text/plain" row breaks two rules and must answer 415, not 413. Columns count
  // from 1: "null" ends at column 4, and the repeated field is reported at column 17, the colon
  // after the second "url". An empty body fails at column 0.
  for (const auto& c : std::initializer_list<Case>{
           {std::nullopt, R"({"url":"u"})", 415,
            "Expected request with `Content-Type: application/json`"},
           {"text/plain", R"({"url":"u"})", 415,
            "Expected request with `Content-Type: application/json`"},
           {"text/plain", big, 415, "Expected request with `Content-Type: application/json`"},
           {"application/json", big, 413,
            "Failed to buffer the request body: length limit exceeded"},
           {"application/json", "", 400,
            "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column "
            "0"},
           {"application/json", "null", 422,
            "Failed to deserialize the JSON body into the target type: invalid type: null, "
            "expected struct ShowDialogRequest at line 1 column 4"},
           {"application/json", R"({"url":"a","url":"b"})", 422,
            "Failed to deserialize the JSON body into the target type: duplicate field `url` at "
            "line 1 column 17"},
       }) {
    ClientHeaders headers;
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    const auto r = browser_request(port(), "POST", "/api/show-dialog", headers, c.body);
    // Only the first 40 characters go into the failure message, so the body of over two million
    // spaces is not printed.
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
  }
  // None of the refused bodies may have reached the dialog.
  EXPECT_TRUE(shell_->emitted().empty());
}

TEST_F(Routes, JsonBodiesAreReadUpToTheInclusiveLimitAndWithJsonSubtypes) {
  // The object takes 11 bytes and the rest is padded with spaces, which JSON allows after a value.
  // The total is exactly 2 * 1024 * 1024 = 2,097,152 bytes, so together with the 413 row above
  // this pins the limit from both sides.
  std::string exact = R"({"url":"u"})";
  exact += std::string(browser_body_limit - exact.size(), ' ');
  ASSERT_EQ(exact.size(), 2'097'152u);
  EXPECT_EQ(post_json("/api/show-dialog", exact).body, R"({"success":true,"error":null})");
  // The accepted types cover a parameter after the type, a "+json" suffix and a different letter
  // case. The body also has text after the closing brace, which must be ignored rather than
  // refused.
  for (const char* type :
       {"application/json; charset=utf-8", "application/vnd.api+json", "Application/JSON"}) {
    const auto r = browser_request(port(), "POST", "/api/show-dialog", {{"Content-Type", type}},
                                   R"({"url":"u"} and then text)");
    EXPECT_EQ(r.status, 200u) << type;
  }
  // One event from the body at the limit and three from the content types. The count matters
  // because a refused dialog can also answer 200, with "success":false in its body.
  EXPECT_EQ(shell_->emitted().size(), 4u);
}

TEST_F(Routes, ControlRoutes) {
  const Download stored = store_download(DownloadStatus::Queued);
  const auto paused =
      browser_request(port(), "POST", "/api/downloads/" + uuid_text(stored.id) + "/pause");
  EXPECT_EQ(paused.body, R"({"success":true,"error":null})");
  EXPECT_EQ(paused.header("content-type"), "application/json");

  // A well-formed id that no stored download has.
  const std::string missing = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // Five spellings of the same id: lower case, upper case, in braces (%7B and %7D once decoded),
  // as a URN, and without hyphens. All must parse, and the error must print the lower-case
  // hyphenated form whichever spelling was sent. Unlike the fixed parts of a path, the id is
  // percent-decoded.
  for (const std::string& form : {missing, std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"),
                                  std::string("%7B6ba7b810-9dad-11d1-80b4-00c04fd430c8%7D"),
                                  std::string("urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
                                  std::string("6ba7b8109dad11d180b400c04fd430c8")}) {
    const auto r = browser_request(port(), "POST", "/api/downloads/" + form + "/resume");
    EXPECT_EQ(r.body, R"({"success":false,"error":"Download not found: )" + missing + R"("})")
        << form;
  }
  // The second id is one digit short: its last group has 11 hex digits instead of 12.
  for (const char* bad : {"abc", "6ba7b810-9dad-11d1-80b4-00c04fd430c"}) {
    const auto r =
        browser_request(port(), "POST", std::string("/api/downloads/") + bad + "/cancel");
    EXPECT_EQ(r.body, R"({"success":false,"error":"Invalid download ID"})");
  }
  // Cancelling an unknown id succeeds, while resuming one reports that it was not found.
  EXPECT_EQ(browser_request(port(), "POST", "/api/downloads/" + missing + "/cancel").body,
            R"({"success":true,"error":null})");
  // The bytes FF FE are not valid UTF-8, so the path fails to decode before any id is parsed. That
  // gives a plain 400, not the 200 with a JSON error that a malformed id gets.
  const auto invalid = browser_request(port(), "POST", "/api/downloads/%FF%FE/pause");
  EXPECT_EQ(invalid.status, 400u);
  EXPECT_EQ(invalid.body, "Invalid URL: Invalid UTF-8 in `id`");
}

TEST_F(Routes, ShowDialogEmitsFormAAndBringsMainForward) {
  // The extension is in upper case and followed by a query, and the address must still be
  // recognised as "hls". It is then sent both as url and as media_master_url, with its letter case
  // unchanged.
  const auto r =
      post_json("/api/show-dialog",
                R"({"url":"https://a.test/Live/X.M3U8?t=1","referrer":"https://r.test/"})");
  EXPECT_EQ(r.body, R"({"success":true,"error":null})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "show-new-download-dialog");
  EXPECT_EQ(
      json_text(emitted[0].payload),
      R"({"cookies":null,"filename":null,"media_master_url":"https://a.test/Live/X.M3U8?t=1",)"
      R"("media_protocol":"hls","referrer":"https://r.test/","url":"https://a.test/Live/X.M3U8?t=1"})");
  const auto requests = shell_->requests();
  // Four window requests are expected in all, but only the last two are pinned: attention is asked
  // for before focus.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].request, WindowRequest::request_user_attention);
  EXPECT_EQ(requests[3].request, WindowRequest::set_focus);
}

TEST_F(Routes, BatchDialogByNumberOfUrls) {
  // An empty list is refused in the JSON answer, and no dialog event may go out for it.
  EXPECT_EQ(post_json("/api/show-dialog/batch", R"({"urls":[]})").body,
            R"({"success":false,"error":"No URLs provided"})");
  EXPECT_TRUE(shell_->emitted().empty());
  // A single address uses the event of the single dialog, with "url" and "cookies" as plain values
  // instead of arrays.
  EXPECT_EQ(post_json("/api/show-dialog/batch", R"({"urls":["u1"],"referrer":"r"})").body,
            R"({"success":true,"error":null})");
  // The same address twice still counts as two: duplicates are kept, and the batch event is used.
  EXPECT_EQ(post_json("/api/show-dialog/batch", R"({"urls":["u1","u1"],"referrer":"r"})").body,
            R"({"success":true,"error":null})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].event, "show-new-download-dialog");
  EXPECT_EQ(json_text(emitted[0].payload), R"({"cookies":null,"referrer":"r","url":"u1"})");
  EXPECT_EQ(emitted[1].event, "show-batch-download-dialog");
  EXPECT_EQ(json_text(emitted[1].payload),
            R"({"cookies":[null,null],"referrer":"r","urls":["u1","u1"]})");
}

// Each link keeps its own Cookie, in the order of the links, and the page's
// address goes with them all; a list of cookies shorter than the links
// leaves the rest without, and one longer is cut to the links.
TEST_F(Routes, BatchCarriesEachLinksCookieAndThePagesReferrer) {
  // In the second row the missing cookie becomes null. In the third, "x=9" has no link and is
  // dropped, and because one link is left the cookie travels as a string, not an array. In the
  // last, "cookies":null gives the same result as leaving the list out.
  const struct {
    const char* body;
    const char* event;
    const char* payload;
  } cases[] = {
      {R"({"urls":["a","b","c"],"referrer":"https://p/","cookies":["s=1",null,"t=2"]})",
       "show-batch-download-dialog",
       R"({"cookies":["s=1",null,"t=2"],"referrer":"https://p/","urls":["a","b","c"]})"},
      {R"({"urls":["a","b"],"cookies":["s=1"]})", "show-batch-download-dialog",
       R"({"cookies":["s=1",null],"referrer":null,"urls":["a","b"]})"},
      {R"({"urls":["a"],"referrer":"https://p/","cookies":["s=1","x=9"]})",
       "show-new-download-dialog", R"({"cookies":"s=1","referrer":"https://p/","url":"a"})"},
      {R"({"urls":["a","b"],"cookies":null})", "show-batch-download-dialog",
       R"({"cookies":[null,null],"referrer":null,"urls":["a","b"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Events from earlier cases are still recorded, so each case checks that exactly one more was
    // added and looks only at the last.
    const std::size_t before = shell_->emitted().size();
    EXPECT_EQ(post_json("/api/show-dialog/batch", c.body).body, R"({"success":true,"error":null})");
    const auto emitted = shell_->emitted();
    ASSERT_EQ(emitted.size(), before + 1);
    EXPECT_EQ(emitted.back().event, c.event);
    EXPECT_EQ(json_text(emitted.back().payload), c.payload);
  }
}

TEST_F(Routes, MediaDownloadEmitsFormC) {
  // variant_index counts from zero, so 1 picks "v1" as the address. The expected file name comes
  // from the page title and not from "index": " A/B " is trimmed and its slash replaced, giving
  // "A_B". The title itself is passed on unchanged as media_page_title.
  const auto r = post_json(
      "/api/media/download",
      R"({"variant_index":1,"output_filename":"index","media":{"id":"m","page_url":"p",)"
      R"("page_title":" A/B ","master_url":"https://a.test/m","protocol":"direct",)"
      R"("variants":[{"url":"v0","label":"0"},{"url":"v1","label":"1"}],"cookies":"c=1"}})");
  EXPECT_EQ(r.body, R"({"success":true,"download_id":null,"error":null})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(json_text(emitted[0].payload),
            R"({"cookies":"c=1","filename":"A_B","media_master_url":"https://a.test/m",)"
            R"("media_page_title":" A/B ","media_protocol":"direct","referrer":null,"url":"v1",)"
            R"("variant_index":1})");
  // Sent from the popup: the dialog takes the keyboard from the browser.
  ASSERT_FALSE(shell_->requests().empty());
  EXPECT_EQ(shell_->requests().back().request, WindowRequest::set_focus);
}

// A referrer or cookies that could not go out as a header, and an address,
// a file name or a page title with a control character, are refused at
// every road in, naming the member: nothing is emitted and no window is
// asked for.
TEST_F(Routes, ControlCharactersInHandedOverTextsAreRefusedAtEveryRoute) {
  struct Bad {
    const char* name;
    std::string json;  // the value as a JSON string's text
    // The first offending character is the one reported, so the CRLF row expects 000D.
    const char* code;
  };
  const Bad bads[] = {
      {"CR", "\\r", "000D"},      {"LF", "\\n", "000A"},     {"CRLF", "\\r\\n", "000D"},
      {"NUL", "\\u0000", "0000"}, {"DEL", "\u007f", "007F"}, {"TAB", "\\t", "0009"},
      {"ESC", "\\u001b", "001B"}, {"US", "\\u001f", "001F"},
  };
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.name);
    // The control character sits in the middle, followed by text shaped like a header line: sent
    // on as it is, a CRLF here would start a new header.
    const std::string value = "https://r.test/a" + bad.json + "Set-Cookie: x=1";
    const std::string referrer_error =
        fmt::format("Invalid referrer: control character U+{} is not allowed", bad.code);
    const std::string cookies_error =
        fmt::format("Invalid cookies: control character U+{} is not allowed", bad.code);
    // Doubled braces stand for literal ones in fmt::format, so the JSON object's own braces are
    // not taken for placeholders.
    auto refused = [&](const char* member) {
      return fmt::format(R"({{"success":false,"error":"Invalid {}: control character U+{} is not )"
                         R"(allowed"}})",
                         member, bad.code);
    };
    // Answers of the media route also carry "download_id", which must be null on a refusal.
    auto media_refused = [&](const char* member) {
      return fmt::format(R"({{"success":false,"download_id":null,"error":"Invalid {}: control )"
                         R"(character U+{} is not allowed"}})",
                         member, bad.code);
    };
    // Left open on purpose: both the outer object and "media" are unclosed, so each entry adds its
    // own members and ends with "}}". This one has no master_url, for the entries that supply
    // their own; the one below already includes it.
    const std::string stream =
        R"({"media":{"id":"m","page_url":"p","protocol":"hls","variants":[],)";
    const std::string media =
        R"({"media":{"id":"m","page_url":"p","master_url":"https://a.test/m.m3u8",)"
        R"("protocol":"hls","variants":[],)";
    struct Entry {
      const char* target;
      std::string body;
      std::string answer;
    };
    // Each entry spoils one place, apart from the batch with both a bad referrer and a bad cookie,
    // which must name the referrer. Bad values in second position check that whole lists are
    // examined, not just their first element. The output_filename entry uses stream.substr(1) to
    // drop the opening brace, since it opens the outer object itself.
    const Entry entries[] = {
        {"/api/show-dialog", R"({"url":"https://a.test/f","referrer":")" + value + R"("})",
         R"({"success":false,"error":")" + referrer_error + R"("})"},
        {"/api/show-dialog", R"({"url":"https://a.test/f","cookies":"a=1)" + bad.json + R"(b=2"})",
         R"({"success":false,"error":")" + cookies_error + R"("})"},
        {"/api/show-dialog/batch", R"({"urls":["https://a.test/f"],"referrer":")" + value + R"("})",
         R"({"success":false,"error":")" + referrer_error + R"("})"},
        {"/api/show-dialog/batch",
         R"({"urls":["https://a.test/f","https://a.test/g"],"referrer":")" + value + R"("})",
         R"({"success":false,"error":")" + referrer_error + R"("})"},
        {"/api/show-dialog/batch",
         R"({"urls":["https://a.test/f"],"cookies":["a=1)" + bad.json + R"(b=2"]})",
         R"({"success":false,"error":")" + cookies_error + R"("})"},
        {"/api/show-dialog/batch",
         R"({"urls":["https://a.test/f","https://a.test/g"],"cookies":[null,"a=1)" + bad.json +
             R"(b=2"]})",
         R"({"success":false,"error":")" + cookies_error + R"("})"},
        {"/api/show-dialog/batch",
         R"({"urls":["https://a.test/f","https://a.test/g"],"referrer":")" + value +
             R"(","cookies":["a=1)" + bad.json + R"("]})",
         R"({"success":false,"error":")" + referrer_error + R"("})"},
        {"/api/media/download", media + R"("referrer":")" + value + R"("}})",
         R"({"success":false,"download_id":null,"error":")" + referrer_error + R"("})"},
        {"/api/media/download", media + R"("cookies":"a=1)" + bad.json + R"("}})",
         R"({"success":false,"download_id":null,"error":")" + cookies_error + R"("})"},
        {"/api/show-dialog", R"({"url":"https://a.test/f)" + bad.json + R"(g"})", refused("url")},
        {"/api/show-dialog",
         R"({"url":"https://a.test/f","filename":"f)" + bad.json +
             R"(.bin","handover_id":)"
             R"("6ba7b810-9dad-11d1-80b4-00c04fd430c8"})",
         refused("filename")},
        {"/api/show-dialog/batch",
         R"({"urls":["https://a.test/f","https://a.test/g)" + bad.json + R"("]})", refused("urls")},
        {"/api/media/download",
         stream + R"("master_url":"https://a.test/m)" + bad.json + R"(.m3u8"}})",
         media_refused("master_url")},
        {"/api/media/download",
         R"({"media":{"id":"m","page_url":"p","master_url":"https://a.test/m","protocol":)"
         R"("direct","variants":[{"url":"https://a.test/v)" +
             bad.json + R"(","label":"0"}]}})",
         media_refused("url")},
        {"/api/media/download",
         R"({"output_filename":"a)" + bad.json + R"(.mp4",)" + stream.substr(1) +
             R"("master_url":"https://a.test/m.m3u8"}})",
         media_refused("output_filename")},
        {"/api/media/download",
         stream + R"("master_url":"https://a.test/m.m3u8","filename":"a)" + bad.json + R"(.mp4"}})",
         media_refused("filename")},
        {"/api/media/download",
         stream + R"("master_url":"https://a.test/m.m3u8","page_title":"A )" + bad.json +
             R"( title"}})",
         media_refused("page_title")},
    };
    for (const Entry& entry : entries) {
      SCOPED_TRACE(entry.body);
      const auto r = post_json(entry.target, entry.body);
      // A refused text is still answered with 200; the failure shows only in the JSON body.
      EXPECT_EQ(r.status, 200u);
      EXPECT_EQ(r.body, entry.answer);
    }
  }
  // Checked once after all the characters and entries, so a single event or window request from
  // any of them fails here.
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_TRUE(shell_->requests().empty());
  // Printable text, non-ASCII included, still goes through.
  EXPECT_EQ(post_json("/api/show-dialog",
                      R"({"url":"https://a.test/f","referrer":"https://r.test/é?q=1 2",)"
                      R"("cookies":"a=1; b=\"x\""})")
                .body,
            R"({"success":true,"error":null})");
  EXPECT_EQ(shell_->emitted().size(), 1u);
  EXPECT_EQ(
      post_json("/api/show-dialog/batch", R"({"urls":["https://a.test/f","https://a.test/g"],)"
                                          R"("cookies":["a=1; b=\"x y\"",null,"é=1"]})")
          .body,
      R"({"success":true,"error":null})");
  EXPECT_EQ(shell_->emitted().size(), 2u);
}

// A handed-over file name is the name the dialog shows and the file is
// saved under: one holding a bidirectional control or a line separator
// ("invoice<U+202E>gpj.exe" shows as "invoiceexe.jpg") is refused like a
// control character, whether the JSON escapes it or carries it as UTF-8.
// A page title is cleaned instead (right-to-left pages put such marks in
// their titles), and right-to-left names go through.
TEST_F(Routes, NamesThatWouldShowAnotherNameAreRefusedAndTitlesCleaned) {
  // Each code is used twice: inside the JSON escape that is sent, and in the error text that is
  // expected, which prints four upper-case hex digits.
  const char* const codes[] = {"061C", "200E", "200F", "202A", "202B", "202C", "202D", "202E",
                               "2066", "2067", "2068", "2069", "0085", "2028", "2029"};
  // Ends inside the open "media" object, so the helpers below can add members to it before closing
  // both objects with "}}".
  const std::string media = R"("media":{"id":"m","page_url":"p","protocol":"hls","variants":[],)"
                            R"("master_url":"https://a.test/m.m3u8")";
  auto dialog_body = [](const std::string& name) {
    return R"({"url":"https://a.test/f","filename":")" + name + R"("})";
  };
  auto output_body = [&](const std::string& name) {
    return R"({"output_filename":")" + name + R"(",)" + media + "}}";
  };
  auto media_body = [&](const std::string& member, const std::string& text) {
    return "{" + media + R"(,")" + member + R"(":")" + text + R"("}})";
  };
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    const std::string escaped = fmt::format("invoice\\u{}gpj.exe", code);
    auto error = [&](const char* member) {
      return fmt::format("Invalid {}: control character U+{} is not allowed", member, code);
    };
    EXPECT_EQ(post_json("/api/show-dialog", dialog_body(escaped)).body,
              R"({"success":false,"error":")" + error("filename") + R"("})");
    EXPECT_EQ(
        post_json("/api/media/download", output_body(escaped)).body,
        R"({"success":false,"download_id":null,"error":")" + error("output_filename") + R"("})");
    EXPECT_EQ(post_json("/api/media/download", media_body("filename", escaped)).body,
              R"({"success":false,"download_id":null,"error":")" + error("filename") + R"("})");
  }
  // The same U+202E as raw UTF-8 bytes, which must give the same error as its escaped form.
  EXPECT_EQ(post_json("/api/show-dialog", dialog_body("invoice\xE2\x80\xAEgpj.exe")).body,
            R"({"success":false,"error":"Invalid filename: control character U+202E is not )"
            R"(allowed"})");
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_TRUE(shell_->requests().empty());

  // Arabic letters with no direction marks, so the name must arrive unchanged.
  const std::string arabic = "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf";
  EXPECT_EQ(post_json("/api/show-dialog", dialog_body(arabic)).body,
            R"({"success":true,"error":null})");
  // The title holds three such marks, and each becomes one underscore: U+202E gives
  // "invoice_gpj.exe", and the adjacent U+200F and U+2028 give "__" before the "x".
  EXPECT_EQ(post_json("/api/media/download",
                      media_body("page_title", R"(invoice\u202egpj.exe \u200f\u2028x)"))
                .body,
            R"({"success":true,"download_id":null,"error":null})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].payload["filename"], arabic);
  EXPECT_EQ(emitted[1].payload["filename"], "invoice_gpj.exe __x");
}

TEST_F(Routes, EmitFailuresAnswerTheirTextsAndLeaveTheWindowAlone) {
  // From here on emitting fails with this text, which each route must repeat after its own prefix.
  // The media route says "download dialog" where the other two say "dialog".
  shell_->fail_emits("no page");
  EXPECT_EQ(post_json("/api/show-dialog", R"({"url":"u"})").body,
            R"({"success":false,"error":"Failed to open dialog: no page"})");
  EXPECT_EQ(post_json("/api/show-dialog/batch", R"({"urls":["a","b"]})").body,
            R"({"success":false,"error":"Failed to open dialog: no page"})");
  EXPECT_EQ(
      post_json(
          "/api/media/download",
          R"({"media":{"id":"m","page_url":"p","master_url":"m","protocol":"hls","variants":[]}})")
          .body,
      R"({"success":false,"download_id":null,"error":"Failed to open download dialog: no page"})");
  // The window may only be brought forward once the event has gone out, so a failed emit must
  // leave no window request.
  EXPECT_TRUE(shell_->requests().empty());
  // The log names the event that failed, so the one-address route and the two-address batch leave
  // different lines.
  EXPECT_TRUE(logs_.contains("Failed to emit show-new-download-dialog: no page"));
  EXPECT_TRUE(logs_.contains("Failed to emit show-batch-download-dialog: no page"));
}

TEST_F(Routes, WithoutAMainWindowTheEventStillGoesOut) {
  // The only window label is now "other". The event must still be emitted and reported as a
  // success, but there is no main window to bring forward, so no window request may follow.
  shell_->set_labels({"other"});
  EXPECT_EQ(post_json("/api/show-dialog", R"({"url":"u"})").body,
            R"({"success":true,"error":null})");
  EXPECT_EQ(shell_->emitted().size(), 1u);
  EXPECT_TRUE(shell_->requests().empty());
}

TEST_F(Routes, MalformedHttpIsAnsweredAndTheServerGoesOn) {
  // Sent as raw text so that the malformed request line reaches the server exactly as written. The
  // first 12 characters hold just the protocol version and the status code.
  EXPECT_EQ(raw_exchange(port(), "NOT HTTP\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  // A single header value of 70,000 bytes exceeds what the server accepts for headers, giving 431
  // rather than 400.
  EXPECT_EQ(raw_exchange(port(), "GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 431");
  // An ordinary request after both failures shows that neither one stopped the server.
  EXPECT_EQ(get("/ping").body, "pong");
}

}  // namespace
}  // namespace velmora::testkit
