#include "core/transfer/probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/net/content_type_extension.hpp"
#include "tests/core/net/direct_client.hpp"
#include "tests/support/http_wire.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback_listener.hpp"
#include "tests/support/test_server.hpp"
#include "types/settings.hpp"
#include "types/url.hpp"

namespace velmora {
namespace {

using testkit::Body;
using testkit::direct_client;
using testkit::Framing;
using testkit::LogCapture;
using testkit::Resource;
using testkit::StatusAnswer;
using testkit::TestServer;

constexpr std::string_view kTarget = "velmora_core::engine::manager";

// An origin that answers each method with fixed bytes and closes, for
// answers the scripted test server does not give (a HEAD refused without
// Content-Length; a GET that gets no answer at all: empty bytes).
class RawOrigin {
 public:
  explicit RawOrigin(std::map<std::string, std::string> answers)
      : answers_(std::move(answers)), listener_([this](testkit::Connection& connection) {
          testkit::RequestReader reader(connection);
          auto request = reader.next();
          if (!request) return;
          {
            std::lock_guard lock(mutex_);
            methods_.push_back(request->method);
          }
          const auto answer = answers_.find(request->method);
          if (answer != answers_.end() && !answer->second.empty()) {
            connection.write_all(answer->second);
          }
        }) {}

  std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", listener_.port(), path);
  }
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }

 private:
  std::map<std::string, std::string> answers_;
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
  testkit::LoopbackListener listener_;
};

std::vector<std::string> probe_lines(const LogCapture& logs) {
  std::vector<std::string> lines;
  for (const auto& entry : logs.entries_for(kTarget)) {
    EXPECT_EQ(entry.level, spdlog::level::info) << entry.text;
    lines.push_back(entry.text);
  }
  return lines;
}

std::size_t gets_to(const TestServer& server, std::string_view path) {
  std::size_t gets = 0;
  for (const auto& request : server.requests_to(path)) gets += request.method == "GET";
  return gets;
}

struct Expected {
  std::string filename;
  std::optional<std::uint64_t> size;
  bool resumable = false;
  std::optional<std::string> content_type;
  std::size_t ranged_gets = 0;
};

struct ProbeCase {
  const char* name;
  std::string path;
  Resource resource;
  Expected expected;
};

TEST(ProbeUrl, ReadsSizeTypeAndRangeSupportFromTheAnswers) {
  const std::string pdf = "application/pdf";
  std::vector<ProbeCase> cases;
  cases.push_back({"head gives zero length",
                   "/empty.bin",
                   {.body = Body::text("")},
                   {"empty.bin", 0, true, std::nullopt, 0}});
  cases.push_back({"range total from the ranged get",
                   "/data",
                   {.body = Body::generated(5000), .framing = Framing::chunked},
                   {"data", 5000, true, std::nullopt, 1}});
  cases.push_back({"asterisk total",
                   "/stream",
                   {.body = Body::generated(5000),
                    .framing = Framing::chunked,
                    .ranges = testkit::RangeSupport::honoured_unknown_total,
                    .accept_ranges = std::nullopt},
                   {"stream", std::nullopt, true, std::nullopt, 1}});
  cases.push_back(
      {"416 still gives the total",
       "/gone",
       {.body = Body::generated(10),
        .framing = Framing::chunked,
        .accept_ranges = std::nullopt,
        .answers = {StatusAnswer{
            .status = 416, .method = "GET", .headers = {{"Content-Range", "bytes */1234"}}}}},
       {"gone", 1234, true, std::nullopt, 1}});
  cases.push_back(
      {"full answer of 1024 bytes gives no size",
       "/small",
       {.body = Body::generated(10),
        .framing = Framing::chunked,
        .answers = {StatusAnswer{.status = 200, .method = "GET", .body = std::string(1024, 'x')}}},
       {"small", std::nullopt, false, std::nullopt, 1}});
  cases.push_back(
      {"full answer of 1025 bytes gives its size",
       "/bigger",
       {.body = Body::generated(10),
        .framing = Framing::chunked,
        .answers = {StatusAnswer{.status = 200, .method = "GET", .body = std::string(1025, 'x')}}},
       {"bigger", 1025, false, std::nullopt, 1}});
  cases.push_back({"accept-ranges is case-sensitive",
                   "/upper",
                   {.body = Body::generated(10), .accept_ranges = "Bytes"},
                   {"upper", 10, false, std::nullopt, 0}});
  cases.push_back({"media type read without case and parameters",
                   "/download/thing",
                   {.body = Body::generated(10),
                    .headers = {{"Content-Type", "Application/PDF; charset=binary"}}},
                   {"thing.pdf", 10, true, "Application/PDF; charset=binary", 0}});
  cases.push_back({"no usable name anywhere",
                   "/",
                   {.body = Body::generated(10), .headers = {{"Content-Type", "text/html"}}},
                   {"download.html", 10, true, "text/html", 0}});
  cases.push_back({"a name with an extension keeps it",
                   "/file.bin",
                   {.body = Body::generated(10), .headers = {{"Content-Type", pdf}}},
                   {"file.bin", 10, true, pdf, 0}});
  cases.push_back(
      {"unknown media type adds nothing",
       "/blob",
       {.body = Body::generated(10), .headers = {{"Content-Type", "application/octet-stream"}}},
       {"blob", 10, true, "application/octet-stream", 0}});
  cases.push_back(
      {"disposition names the file",
       "/dl",
       {.body = Body::generated(10),
        .headers = {{"Content-Disposition", "attachment; filename=\"report final.zip\""}}},
       {"report final.zip", 10, true, std::nullopt, 0}});
  // Many servers send a name in another script as raw UTF-8, and browsers
  // take it; bytes that are no UTF-8, or control bytes, leave the address's
  // name.
  cases.push_back({"raw UTF-8 disposition names the file",
                   "/named",
                   {.body = Body::generated(10),
                    .headers = {{"Content-Disposition", "attachment; filename=\"r\xc3\xa9.txt\""}}},
                   {"r\xc3\xa9.txt", 10, true, std::nullopt, 0}});
  cases.push_back({"raw UTF-8 disposition is cleaned like any name",
                   "/turned",
                   {.body = Body::generated(10),
                    .headers = {{"Content-Disposition",
                                 "attachment; filename=\"invoice\xe2\x80\xaegpj.exe\""}}},
                   {"invoice_gpj.exe", 10, true, std::nullopt, 0}});
  cases.push_back({"Latin-1 disposition counts as absent",
                   "/latin",
                   {.body = Body::generated(10),
                    .headers = {{"Content-Disposition", "attachment; filename=\"r\xe9.txt\""}}},
                   {"latin", 10, true, std::nullopt, 0}});
  cases.push_back(
      {"disposition with a control byte counts as absent",
       "/control",
       {.body = Body::generated(10),
        .headers = {{"Content-Disposition", "attachment; filename=\"r\x01\xc3\xa9.txt\""}}},
       {"control", 10, true, std::nullopt, 0}});
  cases.push_back({"disposition that cleans to nothing",
                   "/fallback",
                   {.body = Body::generated(10),
                    .headers = {{"Content-Disposition", "attachment; filename=\"...\""}}},
                   {"fallback", 10, true, std::nullopt, 0}});
  cases.push_back({"disposition from the ranged get",
                   "/later",
                   {.body = Body::generated(2000),
                    .framing = Framing::chunked,
                    .headers = {{"Content-Disposition", "attachment; filename=\"late.iso\""}}},
                   {"late.iso", 2000, true, std::nullopt, 1}});

  const HttpClient client = direct_client();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.serve(c.path, c.resource);
    const auto probed = probe_url(client, *Url::parse(server.url(c.path)));
    ASSERT_TRUE(probed.ok()) << core_error_message(probed.error());
    const ProbeResult& result = probed.value();
    EXPECT_EQ(result.url, server.url(c.path));
    EXPECT_EQ(result.final_url, server.url(c.path));
    EXPECT_EQ(result.filename, c.expected.filename);
    EXPECT_EQ(result.size, c.expected.size);
    EXPECT_EQ(result.resumable, c.expected.resumable);
    EXPECT_EQ(result.content_type, c.expected.content_type);
    EXPECT_FALSE(result.requires_auth);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(gets_to(server, c.path), c.expected.ranged_gets);
    for (const auto& request : server.requests()) {
      if (request.method == "GET") {
        EXPECT_EQ(request.header("Range"), "bytes=0-0");
      }
      EXPECT_FALSE(request.header("Cookie"));
      EXPECT_FALSE(request.header("Authorization"));
    }
  }
}

TEST(ProbeUrl, LogsTheRangedGetStepsInOrder) {
  TestServer server;
  server.serve("/data", {.body = Body::generated(5000), .framing = Framing::chunked});
  server.serve(
      "/full",
      {.body = Body::generated(10),
       .framing = Framing::chunked,
       .answers = {StatusAnswer{.status = 200, .method = "GET", .body = std::string(1025, 'x')}}});
  const HttpClient client = direct_client();
  {
    LogCapture logs;
    ASSERT_TRUE(probe_url(client, *Url::parse(server.url("/data"))).ok());
    EXPECT_EQ(probe_lines(logs), (std::vector<std::string>{
                                     "Probing URL: " + server.url("/data"),
                                     "HEAD didn't return Content-Length, trying partial GET...",
                                     "Partial GET response status: 206 Partial Content",
                                     "Content-Range header: bytes 0-0/5000",
                                     "Got size from Content-Range: 5000 bytes",
                                 }));
  }
  {
    LogCapture logs;
    ASSERT_TRUE(probe_url(client, *Url::parse(server.url("/full"))).ok());
    EXPECT_EQ(probe_lines(logs),
              (std::vector<std::string>{
                  "Probing URL: " + server.url("/full"),
                  "HEAD didn't return Content-Length, trying partial GET...",
                  "Partial GET response status: 200 OK",
                  "Got size from full GET Content-Length: 1025 bytes",
                  "Server doesn't support Range requests (likely streaming/dynamic content)",
              }));
  }
}

TEST(ProbeUrl, AuthenticationAnswerTakesTheNameFromTheAddressOnly) {
  TestServer server;
  server.serve("/private/doc",
               {.answers = {StatusAnswer{
                    .status = 403,
                    .method = "HEAD",
                    .headers = {{"Content-Disposition", "attachment; filename=\"secret.zip\""},
                                {"Content-Type", "application/pdf"}}}}});
  LogCapture logs;
  const auto probed = probe_url(direct_client(), *Url::parse(server.url("/private/doc")));
  ASSERT_TRUE(probed.ok());
  EXPECT_TRUE(probed->requires_auth);
  EXPECT_EQ(probed->filename, "doc");
  EXPECT_EQ(probed->final_url, server.url("/private/doc"));
  EXPECT_FALSE(probed->content_type);
  EXPECT_FALSE(probed->size);
  EXPECT_FALSE(probed->resumable);
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(probe_lines(logs),
            (std::vector<std::string>{"Probing URL: " + server.url("/private/doc"),
                                      "URL requires authentication (HTTP 403)"}));
}

TEST(ProbeUrl, RedirectedAddressNamesTheFileFromTheProbedPath) {
  TestServer server;
  server.redirect("/get", "/files/report.pdf");
  server.serve("/files/report.pdf", {.body = Body::generated(3000),
                                     .framing = Framing::chunked,
                                     .headers = {{"Content-Type", "application/pdf"}}});
  const auto probed = probe_url(direct_client(), *Url::parse(server.url("/get")));
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(probed->url, server.url("/get"));
  EXPECT_EQ(probed->final_url, server.url("/files/report.pdf"));
  EXPECT_EQ(probed->filename, "get.pdf");
  EXPECT_EQ(probed->size, 3000u);
  EXPECT_EQ(gets_to(server, "/get"), 0u) << "the ranged GET goes to the final address";
  EXPECT_EQ(gets_to(server, "/files/report.pdf"), 1u);
}

TEST(ProbeUrl, RefusedHeadStillTriesTheRangedGet) {
  RawOrigin origin({
      {"HEAD", "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n\r\n"},
      {"GET",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/777\r\nContent-Length: 1\r\n"
       "Connection: close\r\n\r\nx"},
  });
  const auto probed = probe_url(direct_client(), *Url::parse(origin.url("/thing")));
  ASSERT_TRUE(probed.ok()) << core_error_message(probed.error());
  EXPECT_EQ(probed->size, 777u);
  EXPECT_TRUE(probed->resumable);
  EXPECT_EQ(origin.methods(), (std::vector<std::string>{"HEAD", "GET"}));
}

// An error answer describes its error page: its length, type and name are
// never the file's. Only a 2xx answer to the ranged GET speaks for the file.
TEST(ProbeUrl, AnErrorAnswerNeverLendsTheFileItsSize) {
  struct Case {
    const char* name;
    Resource resource;
    std::optional<std::string> error;  // else a result with these:
    std::optional<std::uint64_t> size;
    bool resumable = false;
    std::string filename = "thing";
  };
  const StatusAnswer error_page_to_head{.status = 404,
                                        .method = "HEAD",
                                        .headers = {{"Content-Type", "text/html"}},
                                        .body = "not found!"};
  std::vector<Case> cases;
  cases.push_back({"404 to both",
                   {.answers = {StatusAnswer{.status = 404, .body = "not found!"}}},
                   "Server error: 404 - Not Found",
                   std::nullopt});
  cases.push_back({"410 to the HEAD, 416 to the GET",
                   {.answers = {StatusAnswer{.status = 410, .method = "HEAD", .body = "gone"},
                                StatusAnswer{.status = 416,
                                             .method = "GET",
                                             .headers = {{"Content-Range", "bytes */1234"}}}}},
                   "Server error: 416 - Range Not Satisfiable",
                   std::nullopt});
  cases.push_back(
      {"405 to the HEAD, 206 to the GET",
       {.body = Body::generated(777), .answers = {StatusAnswer{.status = 405, .method = "HEAD"}}},
       std::nullopt,
       777,
       true});
  cases.push_back({"503 to the HEAD, 200 to the GET",
                   {.body = Body::generated(5000),
                    .ranges = testkit::RangeSupport::ignored,
                    .answers = {StatusAnswer{.status = 503, .method = "HEAD", .body = "busy"}}},
                   std::nullopt,
                   5000,
                   false});
  cases.push_back({"an error page's length and type are not the file's",
                   {.body = Body::generated(5000), .answers = {error_page_to_head}},
                   std::nullopt,
                   5000,
                   true});

  const HttpClient client = direct_client();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.serve("/thing", c.resource);
    const auto probed = probe_url(client, *Url::parse(server.url("/thing")));
    EXPECT_EQ(gets_to(server, "/thing"), 1u);
    if (c.error) {
      ASSERT_FALSE(probed.ok()) << "size " << probed->size.value_or(0);
      EXPECT_EQ(core_error_message(probed.error()), *c.error);
      continue;
    }
    ASSERT_TRUE(probed.ok()) << core_error_message(probed.error());
    EXPECT_EQ(probed->size, c.size);
    EXPECT_EQ(probed->resumable, c.resumable);
    EXPECT_EQ(probed->filename, c.filename);
    EXPECT_FALSE(probed->content_type);
  }
}

TEST(ProbeUrl, ARefusedHeadWhoseGetGetsNoAnswerFailsWithTheHeadsStatus) {
  RawOrigin origin({
      {"HEAD",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n"
       "Connection: close\r\n\r\n"},
      {"GET", ""},
  });
  const auto probed = probe_url(direct_client(), *Url::parse(origin.url("/thing")));
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(core_error_message(probed.error()), "Server error: 500 - Internal Server Error");
}

TEST(ProbeUrl, FailedRangedGetIsLoggedAndIgnored) {
  RawOrigin origin({
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n"},
      {"GET", ""},
  });
  LogCapture logs;
  const auto probed = probe_url(direct_client(), *Url::parse(origin.url("/clip")));
  ASSERT_TRUE(probed.ok()) << core_error_message(probed.error());
  EXPECT_FALSE(probed->size);
  EXPECT_EQ(probed->filename, "clip.mp4");
  const auto lines = probe_lines(logs);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("Partial GET failed (continuing without size): ", 0), 0u) << lines[2];
}

TEST(ProbeUrl, FailsOnlyWhenTheHeadGetsNoAnswer) {
  const HttpClient client = direct_client();
  TestServer gone;
  const std::string url = gone.url("/file");
  gone.stop();
  LogCapture logs;
  const auto closed = probe_url(client, *Url::parse(url));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(core_error_message(closed.error()).rfind("Network error: ", 0), 0u);
  EXPECT_EQ(probe_lines(logs), (std::vector<std::string>{"Probing URL: " + url}));

  for (const char* text : {"not a url", "http://[::1/"}) {
    const auto invalid = probe_url(client, std::string_view(text));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().kind, CoreErrorKind::InvalidUrl) << text;
  }
}

TEST(ProbeUrl, LogLineHidesThePassword) {
  TestServer server;
  server.serve("/file", {.body = Body::generated(10)});
  LogCapture logs;
  const std::string address = fmt::format("http://user:hunter2@127.0.0.1:{}/file", server.port());
  ASSERT_TRUE(probe_url(direct_client(), *Url::parse(address)).ok());
  const auto lines = probe_lines(logs);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], fmt::format("Probing URL: http://user:***@127.0.0.1:{}/file", server.port()));
}

TEST(ProbeResult, JsonHasEveryKeyInOrder) {
  ProbeResult result;
  result.url = "http://example.com/a";
  result.filename = "a";
  result.size = 5;
  EXPECT_EQ(probe_result_to_json(result).dump(),
            "{\"url\":\"http://example.com/a\",\"final_url\":null,\"filename\":\"a\",\"size\":5,"
            "\"content_type\":null,\"resumable\":false,\"error\":null,\"requires_auth\":false}");
}

TEST(ExtensionForContentType, ComparesTheNormalisedMediaType) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"application/pdf", "pdf"},
      {"  Application/PDF ; charset=binary", "pdf"},
      {"image/jpeg", "jpg"},
      {"image/jpg", std::nullopt},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"video/x-matroska", "mkv"},
      {"application/octet-stream", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, expected] : cases) {
    const auto extension = extension_for_content_type(type);
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, expected) << type;
  }
}

}  // namespace
}  // namespace velmora
