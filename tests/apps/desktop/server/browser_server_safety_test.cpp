#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "apps/desktop/server/http_exchange.hpp"
#include "apps/desktop/server/request_guards.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"
#include "types/ascii_text.hpp"
#include "types/time_text.hpp"

namespace velmora::testkit {
namespace {

using Safety = BrowserServerFixture;

// One request per kind of road a request can take: a plain GET, a locked
// query, a JSON route, a control route, a preflight and the upgrade.
struct Probe {
  const char* method;
  std::string target;
  ClientHeaders headers;
  std::string body;
};

std::vector<Probe> probes() {
  const ClientHeaders json{{"Content-Type", "application/json"}};
  return {
      {"GET", "/ping", {}, ""},
      {"GET", "/api/downloads", {}, ""},
      {"POST", "/api/show-dialog", json, R"({"url":"https://a.test/f"})"},
      {"POST", "/api/downloads/6ba7b810-9dad-11d1-80b4-00c04fd430c8/cancel", {}, ""},
      {"OPTIONS", "/api/status", {{"Access-Control-Request-Method", "GET"}}, ""},
      {"GET",
       "/ws",
       {{"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}},
       ""},
  };
}

ClientResponse send(std::uint16_t port, const Probe& probe, const ClientHeaders& extra) {
  ClientHeaders headers = probe.headers;
  headers.insert(headers.end(), extra.begin(), extra.end());
  return browser_request(port, probe.method, probe.target, headers, probe.body);
}

// Web pages, other extensions (another Chromium id, an id that is no id,
// Safari's) and malformed Firefox origins: refused on every road, with
// nothing allowed to read the refusal and no notice raised.
TEST_F(Safety, WebOtherExtensionAndNullOriginsAreRefusedOnEveryRoad) {
  for (const char* origin :
       {"https://evil.test", "null", "http://127.0.0.1:3000", "", "chrome-extension://",
        "chrome-extension://abcdefghijklmnopabcdefghijklmnop", "chrome-extension://evil.example",
        "chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn.evil",
        "chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn/", "safari-web-extension://ID",
        "moz-extension://a", "moz-extension://0f1e-22",
        "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162/x"}) {
    for (const auto& probe : probes()) {
      const auto r = send(port(), probe, {{"Origin", origin}});
      EXPECT_EQ(r.status, 403u) << origin << " " << probe.method << " " << probe.target;
      EXPECT_EQ(r.body, forbidden_origin_text) << origin;
      EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
      EXPECT_EQ(r.header("access-control-allow-methods"), std::nullopt);
    }
  }
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_EQ(
      browser_request(port(), "GET", "/ping",
                      {{"Origin", std::string("chrome-extension://") + own_chromium_extension_id},
                       {"Origin", "https://evil.test"}})
          .status,
      403u);
}

TEST_F(Safety, ForeignHostsAreMisdirectedOnEveryRoad) {
  const std::string other_port = "127.0.0.1:" + std::to_string(port() == 1 ? 2 : port() - 1);
  for (const std::string& host :
       {std::string("evil.test:") + std::to_string(port()), other_port, std::string("localhost"),
        std::string("127.0.0.1"), std::string("127.0.0.2:") + std::to_string(port())}) {
    for (const auto& probe : probes()) {
      const auto r = send(port(), probe, {{"Host", host}});
      EXPECT_EQ(r.status, 421u) << host << " " << probe.method << " " << probe.target;
    }
  }
  EXPECT_TRUE(shell_->emitted().empty());
  // A request without any Host is misdirected too.
  EXPECT_EQ(raw_exchange(port(), "GET /ping HTTP/1.1\r\n\r\n").substr(0, 12), "HTTP/1.1 421");
}

// A request refused on its headers is answered before its body comes, and
// its connection closes: a body held back cannot keep a refusal waiting.
TEST_F(Safety, RefusalsOnTheHeadersDoNotWaitForTheBody) {
  const std::string host_line = "Host: " + host() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* status_line;
    std::string head;
  };
  const Case cases[] = {
      {"HTTP/1.1 421", "POST /api/show-dialog HTTP/1.1\r\nHost: evil.example\r\n" + json},
      {"HTTP/1.1 403", "POST /api/show-dialog HTTP/1.1\r\n" + host_line + json +
                           "Origin: https://evil.example\r\n"},
      {"HTTP/1.1 404", "POST /api/nothing HTTP/1.1\r\n" + host_line + json},
      {"HTTP/1.1 405", "PUT /api/show-dialog HTTP/1.1\r\n" + host_line + json},
      {"HTTP/1.1 415",
       "POST /api/show-dialog HTTP/1.1\r\n" + host_line + "Content-Type: text/plain\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    // The server's body time-out is 10 s: an answer before the quiet time
    // comes from the headers alone, and the connection ends with it.
    const std::string answer = raw_exchange(port(), c.head + "Content-Length: 100000\r\n\r\n",
                                            std::chrono::milliseconds(3000));
    EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << answer;
    EXPECT_NE(ascii_lower(answer).find("connection: close"), std::string::npos) << answer;
  }
  EXPECT_TRUE(shell_->emitted().empty());
}

// The program's own Chromium extension (its id pinned by the manifest's
// key) passes every road, and only its own origin is allowed to read the
// answers; a request without Origin from a program of the same user passes
// and allows no origin.
TEST_F(Safety, OurChromiumExtensionAndProgramsWithoutOriginPass) {
  const std::string own = std::string("chrome-extension://") + own_chromium_extension_id;
  for (const std::string& origin :
       {own, "Chrome-Extension://" + std::string(own_chromium_extension_id)}) {
    for (const auto& probe : probes()) {
      if (probe.target == "/ws") continue;
      const auto r = send(port(), probe, {{"Origin", origin}, {"Sec-Fetch-Site", "none"}});
      EXPECT_EQ(r.status, 200u) << origin << " " << probe.method << " " << probe.target;
      EXPECT_EQ(r.header("access-control-allow-origin"), origin) << probe.target;
    }
  }
  for (const auto& probe : probes()) {
    if (probe.target == "/ws") continue;
    const auto r = send(port(), probe, {});
    EXPECT_EQ(r.status, 200u) << probe.method << " " << probe.target;
    EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt) << probe.target;
  }
  for (const auto& host : {"localhost:" + std::to_string(port()), host()}) {
    EXPECT_EQ(get("/ping", {{"Host", host}}).status, 200u) << host;
  }
  // The queries, asked by POST as the extension does (a browser sends its
  // Origin on a POST only).
  const auto status = browser_request(port(), "POST", "/api/status", {{"Origin", own}});
  EXPECT_EQ(status.status, 200u);
  EXPECT_TRUE(nlohmann::json::parse(status.body)["connected"].get<bool>()) << status.body;
  EXPECT_EQ(browser_request(port(), "POST", "/api/downloads", {{"Origin", own}}).body, "[]");
  auto ws = BrowserWsClient::connect(port(), {{"Origin", own}});
  ASSERT_NE(ws, nullptr);
  ws->send_text("ping");
  EXPECT_EQ(ws->read().data, "\"pong\"");
  ClientResponse refusal;
  EXPECT_EQ(BrowserWsClient::connect(port(), {{"Origin", "https://evil.test"}}, &refusal), nullptr);
  EXPECT_EQ(refusal.status, 403u);
  for (const auto& emitted : shell_->emitted()) {
    EXPECT_EQ(emitted.event, "show-new-download-dialog");  // the probes' hand-overs, no notice
  }
}

// A browser leaves the Origin out of an extension's GET when the extension
// has host access: such a request (it carries Sec-Fetch-* headers) could be
// any extension's, or the address bar's, and is refused on every road.
TEST_F(Safety, BrowserRequestsWithoutOriginAreRefused) {
  for (const ClientHeaders& browser :
       {ClientHeaders{{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "cors"}},
        ClientHeaders{{"Sec-Fetch-Site", "same-origin"}},
        ClientHeaders{{"sec-fetch-mode", "no-cors"}}}) {
    for (const auto& probe : probes()) {
      const auto r = send(port(), probe, browser);
      EXPECT_EQ(r.status, 403u) << browser[0].first << " " << probe.method << " " << probe.target;
      EXPECT_EQ(r.body, browser_without_origin_text);
      EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
    }
  }
  EXPECT_TRUE(shell_->emitted().empty());
}

// A Firefox install gets in only once the user allowed it in the program:
// until then, and again after the user revoked it, every road is refused
// with a plain text that says so, reads nothing, does nothing and allows no
// origin; the user is asked once, by a notice naming the browser.
TEST_F(Safety, AFirefoxInstallPassesOnlyWhileTheUserAllowsIt) {
  auto origins = std::make_shared<ExtensionOrigins>(core_->download_manager->pool());
  const auto restart_with = [&](std::shared_ptr<ExtensionOrigins> answers) {
    server_->stop();
    BrowserServer::Options options;
    options.extension_origins = std::move(answers);
    start_server(options);
  };
  restart_with(origins);
  const std::string origin = "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162";
  const ClientHeaders firefox{
      {"Origin", origin},
      {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:153.0) Gecko/20100101 Firefox/153.0"}};
  const Download running = store_download(DownloadStatus::Paused);
  std::vector<Probe> roads = probes();
  roads.push_back({"POST", "/api/downloads/" + uuid_text(running.id) + "/cancel", {}, ""});

  const auto refused_everywhere = [&](const char* text) {
    for (const auto& probe : roads) {
      const auto r = send(port(), probe, firefox);
      EXPECT_EQ(r.status, 403u) << probe.method << " " << probe.target;
      EXPECT_EQ(r.body, text) << probe.target;
      EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
      EXPECT_EQ(r.header("access-control-allow-methods"), std::nullopt);
    }
    ClientResponse refusal;
    EXPECT_EQ(BrowserWsClient::connect(port(), firefox, &refusal), nullptr);
    EXPECT_EQ(refusal.status, 403u);
    auto loaded = core_->download_manager->pool()->get_download(running.id);
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(loaded.value()->status, DownloadStatus::Paused);
  };

  refused_everywhere(awaiting_approval_text);
  // One notice, however many requests waited.
  ASSERT_EQ(shell_->emitted().size(), 1u);
  EXPECT_EQ(shell_->emitted()[0].event, "extension-approval-requested");
  EXPECT_EQ(shell_->emitted()[0].payload,
            nlohmann::json({{"browser", "Firefox 153"}, {"origin", origin}}));

  ASSERT_TRUE(origins->decide(origin, true).ok());
  for (const auto& probe : probes()) {
    if (probe.target == "/ws") continue;
    const auto r = send(port(), probe, firefox);
    EXPECT_EQ(r.status, 200u) << probe.method << " " << probe.target;
    EXPECT_EQ(r.header("access-control-allow-origin"), origin);
  }
  EXPECT_NE(BrowserWsClient::connect(port(), firefox), nullptr);
  // Another install of the same browser is still a stranger.
  EXPECT_EQ(get("/ping", {{"Origin", "moz-extension://00000000-0000-4000-8000-000000000000"}}).body,
            awaiting_approval_text);

  ASSERT_TRUE(origins->decide(origin, false).ok());
  const auto notices = shell_->emitted().size();
  refused_everywhere(denied_origin_text);
  EXPECT_EQ(shell_->emitted().size(), notices);
  // Remembered across a restart of the program.
  restart_with(std::make_shared<ExtensionOrigins>(core_->download_manager->pool()));
  EXPECT_EQ(get("/ping", firefox).body, denied_origin_text);
}

// Ten installs ask again and again for the eight waiting places: each
// raises the window with a notice once, where each return to the list
// raised it anew, every few seconds.
TEST_F(Safety, ACrowdOfInstallsAskingAgainAndAgainAsksTheUserOncePerInstall) {
  std::atomic<UtcTime> now = *parse_rfc3339("2026-12-16T10:00:00Z");
  server_->stop();
  BrowserServer::Options options;
  options.extension_origins =
      std::make_shared<ExtensionOrigins>(nullptr, [&] { return now.load(); });
  start_server(options);
  std::vector<std::string> crowd;
  for (int n = 0; n < 10; ++n) {
    crowd.push_back(fmt::format("moz-extension://00000000-0000-4000-8000-{:012}", n));
  }
  // Six minutes, past the time a set-aside install stays out.
  for (int round = 0; round < 45; ++round, now = now.load() + std::chrono::seconds(8)) {
    std::rotate(crowd.begin(), crowd.begin() + 3, crowd.end());
    for (const auto& install : crowd) {
      ASSERT_EQ(get("/ping", {{"Origin", install}}).body, awaiting_approval_text);
    }
  }
  std::map<std::string, int> notices;
  for (const auto& emitted : shell_->emitted()) {
    ASSERT_EQ(emitted.event, "extension-approval-requested");
    ++notices[emitted.payload["origin"].get<std::string>()];
  }
  std::map<std::string, int> once;
  for (const auto& install : crowd) once[install] = 1;
  EXPECT_EQ(notices, once);
}

// Requests are judged as they come, but a WebSocket was judged only at its
// upgrade: a revoked install kept following the downloads on a stream it
// opened before. A denial through the program's answers closes it at once
// with 1008, and only it; a new one is refused.
TEST_F(Safety, ARevokeClosesTheWebSocketsTheInstallOpenedBefore) {
  auto origins = std::make_shared<ExtensionOrigins>(core_->download_manager->pool());
  server_->stop();
  BrowserServer::Options options;
  options.extension_origins = origins;
  start_server(options);
  const std::string origin = "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162";
  const std::string other = "moz-extension://00000000-0000-4000-8000-000000000000";
  const auto from = [](const std::string& install) {
    return ClientHeaders{{"Origin", install},
                         {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:153.0) Firefox/153.0"}};
  };
  for (const auto& install : {origin, other}) {
    ASSERT_EQ(get("/ping", from(install)).body, awaiting_approval_text);
    ASSERT_TRUE(origins->decide(install, true).ok());
  }
  const auto before = core_->event_tx.receiver_count();
  auto revoked = BrowserWsClient::connect(port(), from(origin));
  auto again = BrowserWsClient::connect(port(), from(origin));
  auto kept = BrowserWsClient::connect(port(), from(other));
  auto program = BrowserWsClient::connect(port());
  ASSERT_TRUE(revoked && again && kept && program);
  ASSERT_TRUE(eventually_true([&] { return core_->event_tx.receiver_count() == before + 4; }));
  core_->event_tx.send(events::Error{"before", std::nullopt});
  for (auto* ws : {revoked.get(), again.get(), kept.get(), program.get()}) {
    EXPECT_EQ(ws->read().data, R"({"type":"error","message":"before"})");
  }

  ASSERT_TRUE(origins->decide(origin, false).ok());
  for (auto* ws : {revoked.get(), again.get()}) {
    const auto closed = ws->read();
    EXPECT_EQ(closed.kind, BrowserWsClient::Message::Kind::closed) << closed.data;
    EXPECT_EQ(closed.close_code, 1008);
    EXPECT_EQ(closed.data, denied_origin_text);
  }
  core_->event_tx.send(events::Error{"after", std::nullopt});
  for (auto* ws : {kept.get(), program.get()}) {
    EXPECT_EQ(ws->read().data, R"({"type":"error","message":"after"})");
  }
  ClientResponse refusal;
  EXPECT_EQ(BrowserWsClient::connect(port(), from(origin), &refusal), nullptr);
  EXPECT_EQ(refusal.status, 403u);
  EXPECT_EQ(get("/ping", from(origin)).body, denied_origin_text);
}

// Whatever the extension handed over, another program reading the API
// never gets a password or a cookie back.
TEST_F(Safety, NoRouteOrEventCarriesAPasswordOrACookie) {
  Download download = store_download(DownloadStatus::Paused);
  download.url = "https://alice:s3cret-pw@example.test/f.bin";
  download.final_url = "https://bob:hunter2-pw@cdn.example.test/f.bin";
  download.cookies = "session=cookie-value";
  ASSERT_TRUE(core_->download_manager->pool()->save_download(download).ok());
  const std::vector<std::string> secrets{"s3cret-pw", "hunter2-pw", "alice", "cookie-value"};

  const auto receivers = core_->event_tx.receiver_count();
  auto ws = BrowserWsClient::connect(port());
  ASSERT_NE(ws, nullptr);
  for (int i = 0; i < 5000 && core_->event_tx.receiver_count() <= receivers; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  core_->event_tx.send(events::DownloadAdded{download});
  core_->event_tx.send(events::DownloadUpdated{download});
  core_->event_tx.send(
      events::DownloadStatusChanged{download.id, DownloadStatus::Failed, std::nullopt});
  std::vector<std::string> seen{ws->read().data, ws->read().data};
  for (const char* target : {"/api/downloads", "/api/status", "/api/queues"}) {
    seen.push_back(get(target).body);
  }
  for (const auto& text : seen) {
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  const auto listed = nlohmann::json::parse(get("/api/downloads").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["url"], "https://example.test/f.bin");
  EXPECT_EQ(listed[0]["final_url"], "https://cdn.example.test/f.bin");
  EXPECT_TRUE(listed[0]["cookies"].is_null());
  EXPECT_EQ(listed[0].size(), 18u);
}

TEST(BrowserServerLaunch, ABindFailureIsLoggedAndNeverFatal) {
  LogCapture logs;
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-launch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  {
    CoreOptions options;
    options.secrets = make_memory_secret_store();
    auto core = new_core(root / "data", std::move(options));
    ASSERT_TRUE(core.ok());
    auto shell = std::make_shared<velmora::testing::FakeShellPort>();
    BrowserServer::Options any_port;
    any_port.port = 0;
    any_port.hand_overs = std::make_shared<HandOverBook>();
    auto holder = BrowserServer::start(shell, core.value(), any_port);
    ASSERT_TRUE(holder.ok());
    const std::uint16_t taken = holder.value()->port();
    Settings settings = core->current_settings();
    settings.browser_integration_port = taken;
    ASSERT_TRUE(core->apply_settings(settings).ok());

    auto state = std::make_shared<AppState>();
    state->data_dir = root / "data";
    state->core = std::make_shared<const Core>(core.value());
    launch_browser_server(shell, state);
    EXPECT_TRUE(logs.contains_in_order(
        {"Browser integration server starting on http://127.0.0.1:" + std::to_string(taken),
         "Failed to start browser integration server: Address already in use (os error 98)"}))
        << logs.dump();
    const auto error = logs.find("Failed to start browser integration server");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->level, spdlog::level::err);
    EXPECT_EQ(error->target, "velmora_downloader_lib::state");
    EXPECT_EQ(browser_request(taken, "GET", "/ping").body, "pong");

    launch_browser_server(shell, std::make_shared<AppState>());  // no engine: nothing
    holder.value()->stop();
    core->shutdown();
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace
}  // namespace velmora::testkit
