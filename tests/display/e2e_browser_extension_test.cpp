// The program's own extension in the real browsers against the real program:
// a download started in the browser is handed over (or, with the program
// away, completes in the browser), links of a page go as one batch, a
// stream found on a page is offered in the popup and downloaded by the
// program, and the popup follows and pauses a running download. A
// hand-over the program's dialog offers ends with the file in exactly one
// place whatever happens to the dialog or the program: Cancel, "Download in
// the browser", a click beside the dialog, two hand-overs at once, the
// program killed, or stopped while it is asked.
//
// One browser start per suite (chromium, firefox) and one program start for
// the flows that need it; the flows run in the order written and share them.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "tests/display/app_process.hpp"
#include "tests/display/browser_port.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/extension_browser.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/page_looks.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/display/slowdown.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string cookie_value = "e2e-extension-4c1d";
const std::string stream_title = "Harbour at dusk";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One HLS video rendition made with ffmpeg: a media playlist and its
// segments, without sound (the master gives it a separate audio rendition).
struct Rendition {
  std::string name;  // "low", "high"
  int width = 0;
  int height = 0;
};

const std::vector<Rendition> renditions = {{"low", 320, 180}, {"high", 640, 360}};

bool make_rendition(const fs::path& dir, const Rendition& r) {
  const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
  const std::string command = "cd '" + dir.string() +
                              "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                              ":rate=25 -t 2 -c:v libx264 -preset ultrafast -g 25 -f hls "
                              "-hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
                              r.name + "_%d.ts' " + r.name + ".m3u8 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The sound every video rendition plays with: "sound.m3u8".
bool make_sound(const fs::path& dir) {
  const std::string command = "cd '" + dir.string() +
                              "' && ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate="
                              "48000 -t 2 -c:a aac -f hls -hls_time 1 -hls_playlist_type vod "
                              "-hls_segment_filename 'sound_%d.ts' sound.m3u8 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::optional<fs::path> find_file(const fs::path& folder, const std::string& name,
                                  const std::string& sha256) {
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
    if (entry.path().filename() == name && file_sha256_hex(entry.path()) == sha256) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// What a folder holds, for failure messages: names, sizes and hashes.
std::string folder_contents(const fs::path& folder) {
  std::string text;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
    if (!entry.is_regular_file()) continue;
    text += entry.path().lexically_relative(folder).string() + " " +
            std::to_string(entry.file_size()) + " " + file_sha256_hex(entry.path()) + "\n";
  }
  return text.empty() ? "(empty)" : text;
}

std::string html(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>";
}

Resource page(const std::string& title, const std::string& body, HeaderList headers = {}) {
  headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  return {.body = Body::text(html(title, body)), .headers = headers};
}

Resource attachment(Body body, std::uint64_t bytes_per_second = 0) {
  return {.body = std::move(body),
          .headers = {{"Content-Type", "application/octet-stream"},
                      {"Content-Disposition", "attachment"}},
          .bytes_per_second = bytes_per_second};
}

// Everything the flows of one browser share.
struct World {
  explicit World(const std::string& browser_name) : browser(browser_name) {}

  TestServer server;
  TempHome home;
  fs::path program_downloads;
  std::uint16_t port = 0;
  ExtensionBrowser browser;
  json launched;
  std::unique_ptr<AppProcess> app;
  fs::path media_dir;
  Body report = Body::generated(5'000'000, 11);
  Body offline = Body::generated(5'000'000, 12);
  Body slow = Body::generated(40'000'000, 13);
  // One file per hand-over flow, so each flow's file is found by its name.
  std::map<std::string, Body> held;

  std::string url(const std::string& path) const { return server.url(path); }

  void serve() {
    server.serve("/shop/page.html",
                 page("Shop",
                      "<p><a id=\"report\" href=\"/files/report.bin\">report</a></p>"
                      "<p><a id=\"offline\" href=\"/files/offline.bin\">offline</a></p>"
                      "<p><a id=\"slow\" href=\"/files/slow.bin\">slow</a></p>",
                      {{"Set-Cookie", "e2e_session=" + cookie_value + "; Path=/"}}));
    // At loopback speed Firefox finishes 5 MB before its download event
    // reaches the extension, which then leaves it to the browser: the file
    // comes at a network's pace, as files a user clicks do.
    server.serve("/files/report.bin", attachment(report, 1'000'000));
    server.serve("/files/offline.bin", attachment(offline));
    // Slow enough, even over the program's parallel connections, that the
    // popup sees it running for a while.
    server.serve("/files/slow.bin", attachment(slow, 150'000));
    server.serve("/links.html", page("Links",
                                     "<a href=\"/files/a.bin\">a</a> <a href=\"/files/a.bin\">a "
                                     "again</a> <a href=\"/files/b.bin\">b</a> "
                                     "<a href=\"mailto:someone@example.com\">mail</a> "
                                     "<a href=\"/files/c.bin\">c</a>"));
    std::string held_links;
    std::uint64_t seed = 20;
    for (const char* name : {"cancelled", "in-browser", "beside", "first", "second", "killed",
                             "stopped", "stopped-killed", "escaped", "closed", "stopped-open",
                             "earlier", "browser-closed", "closed-taken", "browser-cancel"}) {
      const std::string file = std::string("held-") + name + ".bin";
      held.emplace(file, Body::generated(3'000'000, seed++));
      // At a network's pace, so the browser's copy is still running when
      // it is held.
      server.serve("/files/" + file, attachment(held.at(file), 1'000'000));
      held_links += "<p><a id=\"" + std::string(name) + "\" href=\"/files/" + file + "\">" + name +
                    "</a></p>";
    }
    server.serve(
        "/held/page.html",
        page("Held", held_links, {{"Set-Cookie", "e2e_session=" + cookie_value + "; Path=/"}}));
    server.serve("/video/watch.html",
                 page(stream_title, "<video src=\"/video/master.m3u8\" muted autoplay></video>"));
  }

  // Two video renditions that play with one separate audio rendition, and
  // a master playlist naming them (the audio in its EXT-X-MEDIA group
  // only), served as files.
  bool make_stream() {
    std::string pattern = (fs::temp_directory_path() / "velmora-hls-XXXXXX").string();
    media_dir = ::mkdtemp(pattern.data());
    if (!make_sound(media_dir)) return false;
    std::string master =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"sound\",NAME=\"en\","
        "DEFAULT=YES,AUTOSELECT=YES,URI=\"sound.m3u8\"\n";
    for (const auto& r : renditions) {
      if (!make_rendition(media_dir, r)) return false;
      master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(r.width * 2000) +
                ",RESOLUTION=" + std::to_string(r.width) + "x" + std::to_string(r.height) +
                ",CODECS=\"avc1.42c01e,mp4a.40.2\",AUDIO=\"sound\"\n" + r.name + ".m3u8\n";
    }
    std::ofstream(media_dir / "master.m3u8") << master;
    for (const auto& entry : fs::directory_iterator(media_dir)) {
      const bool playlist = entry.path().extension() == ".m3u8";
      server.serve("/video/" + entry.path().filename().string(),
                   {.body = Body::text(read_file(entry.path())),
                    .headers = {{"Content-Type",
                                 playlist ? "application/vnd.apple.mpegurl" : "video/mp2t"}}});
    }
    return true;
  }

  bool start_program() {
    if (app) return true;
    app = std::make_unique<AppProcess>(home, AppProcess::Options{});
    // After a restart the main view is the restored list, with no dialog
    // of the run that was killed over it.
    return wait_main_view(*app);
  }

  void stop_program() { app.reset(); }

  // The browser's own downloads of `address` ({"state", "filename", "exists"}).
  json browser_downloads(const std::string& address) {
    return browser.extension_eval(
        "api.downloads.search({ url: " + json(address).dump() +
        " }).then((l) => l.map((d) => ({ state: d.state, filename: d.filename, exists: "
        "d.exists, paused: d.paused, error: d.error ?? null })))");
  }

  // The program's download rows, for failure messages.
  std::string rows() { return app ? rows_text(*app) : "(program not running)"; }
};

std::string page_string(AppProcess& app, const std::string& expression) {
  return queue_browser::page_text(app, expression);
}

// The program's new-download dialog as the hand-over filled it.
std::string dialog_url(AppProcess& app) {
  return page_string(app,
                     "document.querySelector('[data-dialog=new-download] #newDownloadUrl')?.value");
}
std::string dialog_name(AppProcess& app) {
  return page_string(
      app, "document.querySelector('[data-dialog=new-download] [data-shown-name]')?.title");
}

// The dialog's probe has answered: the name and size it then shows push its
// buttons down, under a click aimed at them a moment before.
bool dialog_probed(AppProcess& app) {
  return page_string(app,
                     "document.querySelector('[data-dialog=new-download] "
                     "[data-probe-status]')?.dataset.probeStatus") == "found";
}

bool confirm_dialog(AppProcess& app) {
  return eventually(
      [&] {
        return dialog_probed(app) &&
               queue_browser::click_text(app, "[data-dialog=new-download] button:enabled",
                                         "Start download");
      },
      generous(60s));
}

// Clicks one of the dialog's buttons once it stands still, as a person reads
// the dialog before choosing.
bool click_dialog_button(AppProcess& app, const std::string& text) {
  return eventually([&] { return dialog_probed(app); }, generous(60s)) &&
         queue_browser::click_text(app, "[data-dialog=new-download] button", text);
}

// Clicks the dimmed page beside the program's dialog, as a person does whose
// click was meant for the browser.
bool click_beside_dialog(AppProcess& app) {
  app.settle();
  const auto state = app.state();
  const auto height = app.eval("return window.innerHeight;");
  if (!state.is_object() || !state["xid"].is_number() || !height["value"].is_number()) {
    return false;
  }
  x11_click(state["xid"].get<std::uint64_t>(), state.value("view_x", 0) + 12,
            state.value("view_y", 0) + height["value"].get<int>() / 2);
  return true;
}

// The processes `pid` started, and theirs (WebKit's web and network
// processes), read from /proc.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator("/proc", missing)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == found[i]) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  found.erase(found.begin());
  return found;
}

// kill -9 of the program. Its WebKit processes would notice on their own
// after a while; they go at once here, so that the next start finds the
// page's storage free.
void kill_program(AppProcess& app) {
  const auto children = descendants(app.pid());
  ::kill(app.pid(), SIGKILL);
  for (const pid_t child : children) ::kill(child, SIGKILL);
}

bool dialog_shown(AppProcess& app) {
  return page_string(app, "!!document.querySelector('[data-dialog=new-download]')") == "true";
}

// Holds the extension's next /api/show-dialog request until released, so a
// check can stop the program exactly while it is asked. The hand-over runs
// in the background; Firefox's checks evaluate in the options page, which
// reaches it through getBackgroundPage.
const std::string background_global =
    "(async () => { try { const bg = await api.runtime.getBackgroundPage(); if (bg) return bg; } "
    "catch {} return globalThis; })()";

class ExtensionFlows : public ::testing::Test {
 protected:
  static World& world() { return *world_; }
  static ExtensionBrowser& browser() { return world_->browser; }

  static void start_world(const std::string& browser_name) {
    world_ = std::make_unique<World>(browser_name);
    World& w = *world_;
    w.program_downloads = queue_browser::give_download_folder(w.home);
    // The port the program will listen on; nothing listens there yet.
    w.port = give_browser_port(w.home);
    w.serve();
    stream_ready_ = w.make_stream();
    w.launched = w.browser.launch();
    if (!w.launched.value("ok", false)) return;
    w.browser.extension_eval("api.storage.local.set({ port: " + std::to_string(w.port) +
                             " }).then(() => true)");
  }

  static void TearDownTestSuite() {
    if (world_ && !world_->media_dir.empty()) {
      std::error_code ignored;
      fs::remove_all(world_->media_dir, ignored);
    }
    world_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(world_->launched.value("ok", false)) << world_->launched.dump() << "\n"
                                                     << browser().log();
  }

  AppProcess& program() {
    const bool started = world().start_program();
    if (!started && world().app) {
      const std::string out = world().app->output();
      world().app->snapshot(screenshot_dir() / "extension-program-start-failed.png");
      ADD_FAILURE() << "the program did not start: state " << world().app->state().dump() << "\n"
                    << world()
                           .app
                           ->eval(
                               "return document.readyState + ' ' + !!window.__VELMORA__ + ' ' + "
                               "location.href;")
                           .dump()
                    << "\n"
                    << open_dialogs(*world().app) << "\n"
                    << world().app->errors() << "\n"
                    << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
    return *world().app;
  }

  // What covers the window, for failure messages.
  static std::string open_dialogs(AppProcess& app) {
    return page_string(app,
                       "[...document.querySelectorAll('[role=dialog],[role=alertdialog]')].map("
                       "(d) => d.innerText).join(' | ')");
  }

  // The Chromium build as chrome://extensions reads it, under the id its
  // manifest's key pins: the one id the program lets in.
  void loads_without_warnings() {
    EXPECT_EQ(world().launched["value"]["id"], "dmacgibfnglbknfddaejlfjncmijdbpn");
    const auto warnings = world().launched["value"]["warnings"];
    ASSERT_TRUE(warnings.is_object()) << world().launched.dump();
    EXPECT_EQ(warnings["state"], "ENABLED");
    EXPECT_EQ(warnings["installWarnings"], json::array()) << warnings.dump();
    EXPECT_EQ(warnings["manifestErrors"], json::array()) << warnings.dump();
  }

  // The program is away: the browser keeps the download and completes it.
  void offline_click_completes_in_browser() {
    world().stop_program();
    auto& b = browser();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", world().url("/shop/page.html")}}), true)
        << b.last_error();
    ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#offline"}}), true) << b.last_error();
    const std::string address = world().url("/files/offline.bin");
    ASSERT_TRUE(eventually(
        [&] {
          const auto list = world().browser_downloads(address);
          return list.is_array() && list.size() == 1 && list[0]["state"] == "complete";
        },
        generous(60s)))
        << world().browser_downloads(address).dump() << "\n"
        << b.log();
    EXPECT_TRUE(find_file(b.downloads(), "offline.bin", world().offline.sha256_hex()))
        << world().browser_downloads(address).dump() << "\n"
        << folder_contents(b.downloads()) << b.log();
  }

  // The popup's state line, as the background last told it.
  std::string popup_state() {
    const auto text = browser().popup_eval(
        "document.getElementById('state-title').textContent + ' | ' + "
        "document.getElementById('state-hint').textContent");
    return text.is_string() ? text.get<std::string>() : text.dump();
  }

  // A Firefox install has an address of its own: the program refuses it
  // (the popup says it waits for approval) until the user allows it in the
  // notice the program shows, naming the browser; then it connects.
  void firefox_install_allowed_in_program() {
    AppProcess& app = program();
    auto& b = browser();
    const std::string notice = "[data-sonner-toast]";
    ASSERT_TRUE(eventually(
        [&] {
          return page_string(app, "[...document.querySelectorAll('" + notice +
                                      "')].map((t) => t.textContent).join(' / ')")
                     .find("an extension asks to use Velmora Downloader") != std::string::npos;
        },
        generous(90s)))
        << page_string(app, "document.body.innerText") << "\n"
        << b.log();
    const std::string shown = page_string(app, "[...document.querySelectorAll('" + notice +
                                                   "')].map((t) => t.textContent).join(' / ')");
    EXPECT_NE(shown.find("Firefox 1"), std::string::npos) << shown;
    // The install is told apart by its UUID in short, not its whole address.
    EXPECT_NE(shown.find("Install "), std::string::npos) << shown;
    ASSERT_EQ(b.value({{"op", "openPopup"}}), true) << b.last_error();
    EXPECT_TRUE(eventually(
        [&] {
          return popup_state() ==
                 "Velmora Downloader has not let this browser in | "
                 "Waiting for approval in Velmora Downloader: choose Allow "
                 "in the notice the program shows. Until then, downloads "
                 "stay in the browser.";
        },
        generous(60s)))
        << popup_state();
    // The popup names the install as the program's notice does, so the
    // user knows which notice (and which row of the list) is this browser.
    const auto install = b.popup_eval(
        "document.querySelector('#state-install:not([hidden]) .install-id')?.textContent ?? ''");
    ASSERT_TRUE(install.is_string() && install.get<std::string>().size() > 8)
        << install.dump() << b.popup_eval("document.body.innerText").dump();
    EXPECT_NE(shown.find(install.get<std::string>()), std::string::npos)
        << shown << " / " << install.dump();
    EXPECT_TRUE(
        app.snapshot(screenshot_dir() / "extension-approval-notice.png").value("ok", false));
    ASSERT_TRUE(queue_browser::click_text(app, notice + " button", "Allow"));
    ASSERT_TRUE(
        eventually([&] { return popup_state().rfind("Connected to", 0) == 0; }, generous(90s)))
        << popup_state();
    EXPECT_EQ(b.popup_eval("document.getElementById('state-install').hidden"), true);
    // The answered notice leaves with its fade-out, which a popup that
    // reconnects every second can outrun.
    EXPECT_TRUE(eventually(
        [&] {
          return page_string(app, "String(document.querySelectorAll('" + notice + "').length)") ==
                 "0";
        },
        10s))
        << page_string(app, "[...document.querySelectorAll('" + notice +
                                "')].map((t) => t.textContent).join(' / ')");
  }

  // Handed over: the program's dialog, confirmed there, downloads the file
  // with the page's cookie and address; the browser forgets its copy.
  void link_click_opens_program_dialog() {
    AppProcess& app = program();
    auto& b = browser();
    const std::string address = world().url("/files/report.bin");
    const std::string page_url = world().url("/shop/page.html");
    // What the extension posts to the program, as its own request log sees it.
    ASSERT_EQ(b.extension_eval(
                  "(globalThis.handOvers = [], api.webRequest.onBeforeRequest.addListener((d) => {"
                  " if (d.method === 'POST' && d.requestBody?.raw) handOvers.push({ url: d.url, "
                  "body: new TextDecoder().decode(d.requestBody.raw[0].bytes) }); }, { urls: "
                  "['http://127.0.0.1/*'] }, ['requestBody']), true)"),
              true)
        << b.last_error();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", page_url}}), true) << b.last_error();
    ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#report"}}), true) << b.last_error();
    ASSERT_TRUE(eventually([&] { return dialog_url(app) == address; }, generous(60s)))
        << dialog_url(app) << "\n"
        << b.log() << "\n"
        << world().browser_downloads(address).dump() << "\n"
        << b.extension_eval("JSON.stringify(globalThis.handOvers)").dump();
    EXPECT_TRUE(eventually([&] { return dialog_name(app) == "report.bin"; }, generous(30s)))
        << dialog_name(app);
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    ASSERT_TRUE(eventually(
        [&] {
          return find_file(world().program_downloads, "report.bin", world().report.sha256_hex())
              .has_value();
        },
        generous(120s)))
        << world().rows();
    // The program fetches with the page's cookie, and every one of its
    // requests (the dialog's probe, the size probe, each segment) names the
    // page as Referer, as the browser's own would have.
    bool cookie = false;
    bool program = false;
    bool referer_everywhere = true;
    std::string seen;
    for (const auto& sent : world().server.requests_to("/files/report.bin")) {
      seen += sent.method + " " + sent.header("Range").value_or("-") + " | " +
              sent.header("User-Agent").value_or("-") + " | " +
              sent.header("Cookie").value_or("-") + " | " + sent.header("Referer").value_or("-") +
              "\n";
      if (sent.header("User-Agent") != std::string(kDefaultUserAgent)) continue;
      program = true;
      cookie |= sent.header("Cookie").value_or("").find("e2e_session=" + cookie_value) !=
                std::string::npos;
      referer_everywhere &= sent.header("Referer") == page_url;
    }
    ASSERT_TRUE(program) << "the program made no request for the file:\n" << seen;
    EXPECT_TRUE(cookie) << "the program's requests lacked the page's cookie:\n" << seen;
    EXPECT_TRUE(referer_everywhere) << "a request of the program lacked the page's address:\n"
                                    << seen;
    const auto handed = b.extension_eval(
        "handOvers.filter((h) => h.url.endsWith('/api/show-dialog')).map((h) => "
        "JSON.parse(h.body))");
    ASSERT_TRUE(handed.is_array() && handed.size() == 1) << handed.dump() << b.last_error();
    EXPECT_EQ(handed[0].value("url", ""), address);
    EXPECT_EQ(handed[0].value("referrer", ""), page_url);
    EXPECT_EQ(handed[0].value("filename", ""), "report.bin");
    EXPECT_NE(handed[0].value("cookies", "").find("e2e_session=" + cookie_value), std::string::npos)
        << handed.dump();
    EXPECT_TRUE(eventually([&] { return world().browser_downloads(address) == json::array(); },
                           generous(30s)))
        << world().browser_downloads(address).dump();
    EXPECT_FALSE(fs::exists(b.downloads() / "report.bin"));
  }

  // The notices the extension's background gives from now on, as it gives
  // them (headless Firefox closes a notice as soon as it shows).
  void record_notices() {
    ASSERT_EQ(browser().extension_eval(
                  "(async () => { const g = await " + background_global +
                  "; const n = (g.browser ?? g.chrome).notifications; g.told = []; g.giveNotice "
                  "?\?= n.create.bind(n); const told = (id, o) => (g.told.push({ title: o.title, "
                  "message: o.message }), g.giveNotice(id, o)); n.create = told; if (n.create !== "
                  "told) Object.defineProperty(n, 'create', { configurable: true, writable: true, "
                  "value: told }); return n.create === told; })()"),
              true)
        << browser().last_error();
  }
  json notices_told() {
    return browser().extension_eval("(async () => (await " + background_global + ").told)()");
  }

  // "Download all links" from the page's menu, through the same listener a
  // click in the menu reaches (headless browsers show no context menu).
  void dispatch_all_links(const std::string& links) {
    auto& b = browser();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", links}}), true) << b.last_error();
    const auto dispatched = b.extension_eval(
        "api.tabs.query({ url: " + json(links).dump() +
        " }).then(([tab]) => { api.contextMenus.onClicked.dispatch({ menuItemId: 'all-links', "
        "pageUrl: tab.url, frameId: 0, editable: false }, tab); return tab.id; })");
    ASSERT_TRUE(dispatched.is_number()) << b.last_error();
  }

  // The batch dialog lists `expected`, and Escape closes it.
  void batch_dialog_lists(AppProcess& app, const json& expected, const std::string& picture) {
    const std::string listed =
        "JSON.stringify([...document.querySelectorAll('[data-dialog=batch-import] "
        "[data-url]')].map((e) => e.dataset.url))";
    ASSERT_TRUE(
        eventually([&] { return page_string(app, listed) == expected.dump(); }, generous(60s)))
        << page_string(app, listed).substr(0, 2000) << "\n"
        << browser().log();
    if (!picture.empty()) {
      EXPECT_TRUE(app.snapshot(screenshot_dir() / picture).value("ok", false));
    }
    ASSERT_TRUE(press_keys(app, "Escape"));
    ASSERT_TRUE(eventually(
        [&] {
          return page_string(app, "!!document.querySelector('[data-dialog=batch-import]')") ==
                 "false";
        },
        generous(20s)));
  }

  void all_links_open_batch_dialog() {
    AppProcess& app = program();
    dispatch_all_links(world().url("/links.html"));
    const json expected = {world().url("/files/a.bin"), world().url("/files/b.bin"),
                           world().url("/files/c.bin")};
    batch_dialog_lists(app, expected, "extension-batch-dialog.png");
  }

  // A page's links beside one the program would refuse (an address one byte
  // over its 65,536) and a data: link it cannot fetch: the program's batch
  // dialog offers the others, one of exactly 65,536 bytes among them, and
  // the browser's notice says how many were left out, and why. One link the
  // program cannot take sank the whole batch, in silence, and a data: link
  // was left out uncounted.
  void all_links_leave_out_what_the_program_cannot_take() {
    AppProcess& app = program();
    auto& b = browser();
    // Nothing listens on port 1: the dialog's probes fail at once.
    const std::string base = "http://127.0.0.1:1/";
    const std::string at_limit = base + std::string(65'536 - base.size(), 'k');
    const std::string over = base + std::string(65'537 - base.size(), 'o');
    world().server.serve(
        "/long/links.html",
        page("Long links", "<a href=\"/files/a.bin\">a</a> <a href=\"" + over +
                               "\">over</a> <a href=\"" + at_limit +
                               "\">at the limit</a> <a href=\"data:text/plain,note\" "
                               "download>note</a>"));
    record_notices();
    dispatch_all_links(world().url("/long/links.html"));
    batch_dialog_lists(app, json{world().url("/files/a.bin"), at_limit}, "");
    const json expected =
        json::array({{{"title", "Links sent to Velmora Downloader: 2 of 4"},
                      {"message",
                       "Left out, with an address or cookies over 64 KB: 1. Left out, as data: "
                       "or javascript: links only the page can open: 1."}}});
    EXPECT_TRUE(eventually([&] { return notices_told() == expected; }, generous(10s)))
        << notices_told().dump() << b.last_error();
  }

  // A stream the page's video loads is offered in the popup once, the
  // audio rendition's playlist included; its second variant goes to the
  // program with the master, and the MP4 holds that variant's frames and
  // the sound the master names.
  void stream_from_popup() {
    ASSERT_TRUE(stream_ready_) << "ffmpeg could not make the stream";
    AppProcess& app = program();
    auto& b = browser();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", world().url("/video/watch.html")}}), true)
        << b.last_error();
    ASSERT_EQ(b.value({{"op", "openPopup"}}), true) << b.last_error();
    const std::string shape =
        "JSON.stringify([...document.querySelectorAll('#streams .card')].map((c) => "
        "c.querySelectorAll('.row').length))";
    ASSERT_TRUE(eventually([&] { return b.popup_eval(shape) == "[2]"; }, generous(60s)))
        << b.popup_eval(shape).dump() << " " << b.popup_eval("document.body.innerText").dump();
    ASSERT_TRUE(eventually(
        [&] {
          return b.popup_eval("document.getElementById('state').classList.contains('absent')") ==
                 false;
        },
        generous(60s)));
    const auto label = b.popup_eval(
                            "document.querySelector('#streams .card > .row:nth-child(3) .label')"
                            ".textContent")
                           .get<std::string>();
    const Rendition& chosen =
        label.find("360p") != std::string::npos ? renditions[1] : renditions[0];
    ASSERT_EQ(
        b.value({{"op", "popupClick"}, {"selector", "#streams .card > .row:nth-child(3) button"}}),
        true)
        << b.last_error();
    const std::string master_url = world().url("/video/master.m3u8");
    ASSERT_TRUE(eventually([&] { return dialog_url(app) == master_url; }, generous(60s)))
        << dialog_url(app) << " label " << label << "\n"
        << b.popup_eval("document.body.innerText").dump();
    // A stream is named after its page, never after its playlist.
    // Named after its page, in the extension of the MP4 it becomes.
    EXPECT_TRUE(
        eventually([&] { return dialog_name(app) == stream_title + ".mp4"; }, generous(30s)))
        << dialog_name(app);
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    const auto expected = frame_hashes(world().media_dir / (chosen.name + ".m3u8"));
    ASSERT_EQ(expected.size(), 50u);
    fs::path made;
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code missing;
          for (const auto& e :
               fs::recursive_directory_iterator(world().program_downloads, missing)) {
            if (e.path().extension() == ".mp4" &&
                e.path().string().find(".velmora_downloader_hls_") == std::string::npos &&
                frame_hashes(e.path()) == expected) {
              made = e.path();
              return true;
            }
          }
          return false;
        },
        generous(120s)))
        << world().rows();
    EXPECT_EQ(command_output("ffprobe -v error -show_entries stream=codec_name,height "
                             "-of csv=p=0 '" +
                             made.string() + "'"),
              "h264," + std::to_string(chosen.height) + "\naac\n");
    EXPECT_FALSE(world().server.requests_to("/video/sound_0.ts").empty());
  }

  // A running download in the popup: its progress moves, and its Pause
  // pauses it in the program.
  void popup_follows_and_pauses() {
    AppProcess& app = program();
    auto& b = browser();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", world().url("/shop/page.html")}}), true)
        << b.last_error();
    ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#slow"}}), true) << b.last_error();
    ASSERT_TRUE(eventually([&] { return dialog_url(app) == world().url("/files/slow.bin"); },
                           generous(60s)))
        << dialog_url(app);
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    if (b.popup_eval("location.href").is_null()) {
      ASSERT_EQ(b.value({{"op", "openPopup"}}), true) << b.last_error();
    }
    const std::string card =
        "[...document.querySelectorAll('#downloads .card')].find((c) => "
        "c.querySelector('.name').textContent === 'slow.bin')";
    const std::string progress = "(" + card + ")?.querySelector('.facts span')?.textContent ?? ''";
    std::string first;
    ASSERT_TRUE(eventually(
        [&] {
          const auto now = b.popup_eval(progress);
          if (!now.is_string() || now.get<std::string>().empty()) return false;
          if (first.empty()) first = now.get<std::string>();
          return now.get<std::string>() != first;
        },
        generous(60s)))
        << first << " | " << b.popup_eval("document.body.innerText").dump();
    EXPECT_TRUE(
        b.value({{"op", "screenshot"},
                 {"target", "popup"},
                 {"path", (screenshot_dir() / ("extension-popup-" + b.name() + ".png")).string()}})
            .is_string())
        << b.last_error();
    const auto id = b.popup_eval("(" + card + ").dataset.id");
    ASSERT_TRUE(id.is_string());
    ASSERT_EQ(b.value({{"op", "popupClick"},
                       {"selector", "#downloads .card[data-id=\"" + id.get<std::string>() +
                                        "\"] .actions button:first-child"}}),
              true)
        << b.last_error();
    EXPECT_TRUE(wait_row_status(app, "slow.bin", "paused", generous(30s))) << world().rows();
  }

  // ---- hand-overs that the dialog or the program ends ----

  // The limits the extension waits with: a short answer limit lets the
  // stopped-program checks end in seconds rather than minutes.
  void set_hand_over_limits(std::chrono::milliseconds answer, std::chrono::milliseconds hold) {
    ASSERT_EQ(browser().extension_eval(
                  "api.storage.local.set({ handOverAnswerMs: " + std::to_string(answer.count()) +
                  ", handOverHoldMs: " + std::to_string(hold.count()) + " }).then(() => true)"),
              true)
        << browser().last_error();
  }

  void click_held(const std::vector<std::string>& ids) {
    auto& b = browser();
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", world().url("/held/page.html")}}), true)
        << b.last_error();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Half a second apart, as two quick clicks of a person.
      if (i > 0) std::this_thread::sleep_for(500ms);
      ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#" + ids[i]}}), true) << b.last_error();
    }
  }

  static std::string held_file(const std::string& id) { return "held-" + id + ".bin"; }
  std::string held_address(const std::string& id) { return world().url("/files/" + held_file(id)); }

  void wait_dialog_for(AppProcess& app, const std::string& id) {
    const std::string address = held_address(id);
    ASSERT_TRUE(eventually([&] { return dialog_url(app) == address; }, generous(60s)))
        << dialog_url(app) << "\n"
        << world().browser_downloads(address).dump() << "\n"
        << browser().log();
  }

  bool program_has_row(const std::string& id) {
    return world().app && world().rows().find(held_file(id)) != std::string::npos;
  }

  // The file is complete and exact in the browser's folder, the browser's
  // list holds it once and finished, and the program has it nowhere.
  void ends_in_browser(const std::string& id) {
    ends_in_browser_while_stopped(id);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_FALSE(program_has_row(id)) << world().rows();
  }

  // The program saved the file exactly; the browser kept nothing of it.
  void ends_in_program(const std::string& id) {
    const std::string file = held_file(id);
    const std::string address = held_address(id);
    const std::string sha = world().held.at(file).sha256_hex();
    ASSERT_TRUE(eventually(
        [&] { return find_file(world().program_downloads, file, sha).has_value(); }, generous(90s)))
        << world().rows();
    EXPECT_TRUE(eventually([&] { return world().browser_downloads(address) == json::array(); },
                           generous(30s)))
        << world().browser_downloads(address).dump();
    EXPECT_FALSE(fs::exists(browser().downloads() / file));
  }

  void cancelled_in_dialog() {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({"cancelled"});
    wait_dialog_for(app, "cancelled");
    ASSERT_TRUE(click_dialog_button(app, "Cancel"));
    const std::string address = held_address("cancelled");
    // Gone everywhere: no entry left in the browser's list, no file.
    ASSERT_TRUE(eventually([&] { return world().browser_downloads(address) == json::array(); },
                           generous(30s)))
        << world().browser_downloads(address).dump();
    EXPECT_FALSE(fs::exists(browser().downloads() / held_file("cancelled")));
    EXPECT_FALSE(fs::exists(world().program_downloads / held_file("cancelled")));
    EXPECT_FALSE(program_has_row("cancelled")) << world().rows();
    // Once its closing animation ends.
    EXPECT_TRUE(eventually([&] { return !dialog_shown(app); }, generous(10s)));
  }

  void download_in_browser() {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({"in-browser"});
    wait_dialog_for(app, "in-browser");
    ASSERT_TRUE(click_dialog_button(app, "Download in the browser"));
    ends_in_browser("in-browser");
    // Once its closing animation ends.
    EXPECT_TRUE(eventually([&] { return !dialog_shown(app); }, generous(10s)));
  }

  void click_beside_keeps_dialog() {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({"beside"});
    wait_dialog_for(app, "beside");
    EXPECT_TRUE(
        app.snapshot(screenshot_dir() / ("extension-hand-over-dialog-" + browser().name() + ".png"))
            .value("ok", false));
    ASSERT_TRUE(click_beside_dialog(app));
    app.settle();
    EXPECT_EQ(dialog_url(app), held_address("beside"));
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    ends_in_program("beside");
  }

  void two_hand_overs_in_turn() {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({"first", "second"});
    wait_dialog_for(app, "first");
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    wait_dialog_for(app, "second");
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    ends_in_program("first");
    ends_in_program("second");
  }

  void program_killed_with_dialog_open() {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({"killed"});
    wait_dialog_for(app, "killed");
    kill_program(app);
    world().stop_program();
    ends_in_browser("killed");
    // Started again, the program shows its list: the killed run's dialog
    // does not come back, and its hand-over was never stored.
    AppProcess& again = program();
    EXPECT_FALSE(dialog_shown(again)) << dialog_url(again);
    EXPECT_FALSE(program_has_row("killed")) << world().rows();
  }

  // The program stops (SIGSTOP) while the extension's /api/show-dialog is
  // on its way, and stays stopped until the browser has the whole file.
  void program_stopped_while_asked(const std::string& id, bool then_killed) {
    AppProcess& app = program();
    auto& b = browser();
    // Short limits: the stop lasts as long as the browser's wait, not 90 s.
    set_hand_over_limits(generous(3s), generous(120s));
    const std::string gate =
        "(async () => { const g = await " + background_global +
        "; g.realFetch ?\?= g.fetch; g.gate = { waiting: false }; g.fetch = (url, init) => {"
        " if (String(url).endsWith('/api/show-dialog') && !g.gate.used) { g.gate.used = true;"
        " return new Promise((resolve, reject) => { g.gate.waiting = true; g.gate.release = () =>"
        " g.realFetch(url, init).then(resolve, reject); }); } return g.realFetch(url, init); };"
        " return true; })()";
    ASSERT_EQ(b.extension_eval(gate), true) << b.last_error();
    // The notices are read where the check reaches the background itself
    // (Chromium's worker); Firefox's is reached through the options page.
    const bool reads_notices = !b.firefox();
    if (reads_notices) record_notices();
    click_held({id});
    const std::string waiting =
        "(async () => (await " + background_global + ").gate?.waiting === true)()";
    ASSERT_TRUE(eventually([&] { return b.extension_eval(waiting) == true; }, generous(60s)))
        << b.log();
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    ASSERT_EQ(b.extension_eval("(async () => { const g = await " + background_global +
                               "; g.gate.release(); g.fetch = g.realFetch; return true; })()"),
              true)
        << b.last_error();
    ends_in_browser_while_stopped(id);
    // The user learns why the download came back.
    const json told = json::array({{{"title", "Velmora Downloader did not take this download"},
                                    {"message",
                                     "Velmora Downloader did not answer. The browser downloads "
                                     "it itself."}}});
    EXPECT_TRUE(!reads_notices || eventually([&] { return notices_told() == told; }, generous(10s)))
        << notices_told().dump() << b.last_error();
    if (then_killed) {
      kill_program(app);
      world().stop_program();
      return;
    }
    ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
    // The program served the request after the browser stopped waiting: it
    // opens no dialog, and nothing is stored.
    ASSERT_TRUE(eventually([&] { return page_string(app, "1") == "1"; }, generous(30s)));
    std::this_thread::sleep_for(generous(2s));
    EXPECT_FALSE(dialog_shown(app)) << dialog_url(app);
    EXPECT_FALSE(program_has_row(id)) << world().rows();
  }

  // Escape and the close button only dismiss the window: the browser keeps
  // the download and finishes it; only the Cancel button drops it.
  void dismissed_dialog_gives_back(const std::string& id, bool by_escape) {
    AppProcess& app = program();
    set_hand_over_limits(10s, generous(120s));
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_TRUE(eventually([&] { return dialog_probed(app); }, generous(60s)));
    if (by_escape) {
      ASSERT_TRUE(press_keys(app, "Escape"));
    } else {
      ASSERT_TRUE(queue_browser::click_text(app, "[data-dialog=new-download] button", "Close"));
    }
    ends_in_browser(id);
    EXPECT_TRUE(eventually([&] { return !dialog_shown(app); }, generous(10s)));
  }

  // The program is stopped (SIGSTOP) with its dialog open, past the
  // browser's hold, and continued once the browser has the whole file: the
  // stale dialog closes by itself and a Start pressed at once stores
  // nothing. One file, in one place.
  void program_stopped_with_dialog_open() {
    const std::string id = "stopped-open";
    AppProcess& app = program();
    set_hand_over_limits(generous(3s), generous(6s));
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_TRUE(eventually([&] { return dialog_probed(app); }, generous(60s)));
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    ends_in_browser_while_stopped(id);
    ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
    // As a user who presses Start on the window as soon as it answers.
    queue_browser::click_text(app, "[data-dialog=new-download] button:enabled", "Start download");
    EXPECT_TRUE(eventually([&] { return !dialog_shown(app); }, generous(20s))) << dialog_url(app);
    std::this_thread::sleep_for(generous(2s));
    ends_in_browser(id);
  }

  // An address the browser downloaded before and hands over now: the
  // program proposes and saves the server's name (not the browser's
  // "held-earlier(1).bin"), and the earlier download stays in the browser's
  // folder, its list and (Firefox) its history.
  void earlier_download_kept() {
    const std::string id = "earlier";
    const std::string file = held_file(id);
    const std::string address = held_address(id);
    const std::string sha = world().held.at(file).sha256_hex();
    AppProcess& app = program();
    auto& b = browser();
    set_hand_over_limits(10s, generous(120s));
    // The browser downloads it first, with catching off, as a user's
    // earlier download.
    ASSERT_EQ(b.extension_eval("api.storage.local.set({ catchDownloads: false }).then(() => true)"),
              true)
        << b.last_error();
    click_held({id});
    const bool first_done = eventually(
        [&] {
          const auto list = world().browser_downloads(address);
          return list.is_array() && list.size() == 1 && list[0]["state"] == "complete" &&
                 find_file(b.downloads(), file, sha).has_value();
        },
        generous(90s));
    b.extension_eval("api.storage.local.set({ catchDownloads: true }).then(() => true)");
    ASSERT_TRUE(first_done) << world().browser_downloads(address).dump();
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_TRUE(eventually([&] { return dialog_probed(app); }, generous(60s)));
    EXPECT_EQ(dialog_name(app), file);
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    ASSERT_TRUE(eventually(
        [&] { return find_file(world().program_downloads, file, sha).has_value(); }, generous(90s)))
        << world().rows();
    EXPECT_TRUE(fs::exists(world().program_downloads / file)) << world().rows();
    // The handed-over copy is gone from the browser's list; the earlier one stays.
    ASSERT_TRUE(eventually(
        [&] {
          const auto list = world().browser_downloads(address);
          return list.is_array() && list.size() == 1 && list[0]["state"] == "complete";
        },
        generous(30s)))
        << world().browser_downloads(address).dump();
    EXPECT_TRUE(find_file(b.downloads(), file, sha).has_value());
    json listed;
    EXPECT_TRUE(eventually(
        [&] {
          listed = b.value({{"op", "downloadListPage"}});
          return listed.is_array() &&
                 std::any_of(listed.begin(), listed.end(),
                             [&](const json& entry) { return entry.value("url", "") == address; });
        },
        generous(30s)))
        << listed.dump() << b.last_error();
  }

  // The browser closes while it holds the download (Chromium cancels it at
  // exit and then lists nothing of it; Firefox keeps it paused) and starts
  // again with the same profile: the program's dialog still offers the download, and given back
  // there, the browser downloads it again. It is never lost.
  void browser_closed_while_held() {
    const std::string id = "browser-closed";
    AppProcess& app = program();
    auto& b = browser();
    set_hand_over_limits(10s, generous(120s));
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_EQ(b.value({{"op", "close"}}), true) << b.last_error();
    const auto again = b.launch();
    ASSERT_TRUE(again.value("ok", false)) << again.dump() << "\n" << b.log();
    EXPECT_EQ(dialog_url(app), held_address(id));
    ASSERT_TRUE(click_dialog_button(app, "Download in the browser"));
    ends_in_browser(id);
  }

  // The browser closes while it holds the download and the user presses
  // Start in the program meanwhile. When the browser starts again, the file
  // is in the program's folder alone and the browser's list page shows
  // nothing of it (Firefox's about:downloads would otherwise list it from
  // the history as "Canceled", with a retry button that fetches it again).
  void browser_closed_then_taken() {
    const std::string id = "closed-taken";
    AppProcess& app = program();
    auto& b = browser();
    set_hand_over_limits(10s, generous(120s));
    // A file the browser downloaded itself: after the restart, its row shows
    // that the list page has read the history.
    const std::string kept = world().url("/files/kept-in-history.bin");
    world().server.serve("/files/kept-in-history.bin", attachment(Body::generated(100'000, 77)));
    ASSERT_EQ(b.extension_eval("api.downloads.download({ url: " + json(kept).dump() +
                               " }).then(() => true)"),
              true)
        << b.last_error();
    ASSERT_TRUE(eventually(
        [&] {
          const auto list = world().browser_downloads(kept);
          return list.is_array() && list.size() == 1 && list[0]["state"] == "complete";
        },
        generous(30s)))
        << world().browser_downloads(kept).dump();
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_EQ(b.value({{"op", "close"}}), true) << b.last_error();
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    const auto again = b.launch();
    ASSERT_TRUE(again.value("ok", false)) << again.dump() << "\n" << b.log();
    ends_in_program(id);
    const std::string address = held_address(id);
    const auto lists = [](const json& listed, const std::string& url) {
      return listed.is_array() && std::any_of(listed.begin(), listed.end(), [&](const json& entry) {
               return entry.value("url", "") == url;
             });
    };
    json listed;
    ASSERT_TRUE(eventually(
        [&] {
          listed = b.value({{"op", "downloadListPage"}});
          return lists(listed, kept);
        },
        generous(30s)))
        << listed.dump() << b.last_error();
    EXPECT_FALSE(lists(listed, address)) << listed.dump();
  }

  // What the browser reports of a download, as the extension reads it.
  json reported_state(const std::string& address) {
    const auto list = browser().extension_eval(
        "api.downloads.search({ url: " + json(address).dump() +
        " }).then((l) => l.map((d) => ({ state: d.state, paused: d.paused, error: d.error ?? null, "
        "canResume: d.canResume, exists: d.exists, firefox: d.cookieStoreId !== undefined })))");
    return list.is_array() && list.size() == 1 ? list[0] : list;
  }

  // Whether the extension still holds a hand-over: its record goes before
  // it resumes or starts anything in the browser.
  bool extension_holds_something() {
    return browser().extension_eval(
               "api.storage.local.get(null).then((all) => Object.keys(all).some((k) => "
               "k.startsWith('held:')))") != false;
  }

  // The browser reports the extension's hold and the user's cancel in its
  // own list. Chromium holds the download "in_progress", paused; a cancel
  // (chrome://downloads' Cancel, or the API's) reads "interrupted",
  // USER_CANCELED, the shape Firefox gives its own pause. In Chromium the
  // download is then cancelled: the program's dialog says the browser
  // cancelled it and takes nothing, and nothing starts the download again
  // in the browser. In Firefox the hold itself has that shape: it stays
  // offered, and Start stores the download.
  void browser_cancel_beside_firefox_pause() {
    const std::string id = "browser-cancel";
    const std::string address = held_address(id);
    AppProcess& app = program();
    auto& b = browser();
    set_hand_over_limits(10s, generous(120s));
    click_held({id});
    wait_dialog_for(app, id);
    ASSERT_TRUE(eventually([&] { return dialog_probed(app); }, generous(60s)));
    const std::string held_state = b.firefox() ? "interrupted" : "in_progress";
    json held;
    ASSERT_TRUE(eventually(
        [&] {
          held = reported_state(address);
          return held.value("state", "") == held_state;
        },
        generous(30s)))
        << held.dump();
    std::cout << "[ reported ] " << b.name() << " held: " << held.dump() << "\n";
    if (b.firefox()) {
      EXPECT_EQ(held.value("error", ""), "USER_CANCELED") << held.dump();
      EXPECT_EQ(dialog_url(app), address);
      EXPECT_EQ(page_string(app, "String(!!document.querySelector('[data-hand-over-withdrawn]'))"),
                "false");
      ASSERT_TRUE(confirm_dialog(app)) << world().rows();
      ends_in_program(id);
      return;
    }
    ASSERT_EQ(held.value("paused", false), true) << held.dump();
    const json hand_over = b.extension_eval(
        "api.storage.local.get(null).then((all) => Object.keys(all).find((k) => "
        "k.startsWith('held:'))?.slice(5) ?? null)");
    ASSERT_TRUE(hand_over.is_string()) << hand_over.dump();
    // The dialog's notice lasts a second: the page keeps what it said.
    app.eval(
        "window.toldInDialog = ''; new MutationObserver(() => { const n = "
        "document.querySelector('[data-hand-over-withdrawn]'); if (n) window.toldInDialog = "
        "n.textContent; }).observe(document.body, { subtree: true, childList: true, "
        "attributes: true }); return true;");
    ASSERT_EQ(b.extension_eval("api.downloads.search({ url: " + json(address).dump() +
                               " }).then((l) => api.downloads.cancel(l[0].id)).then(() => true)"),
              true)
        << b.last_error();
    json cancelled;
    EXPECT_TRUE(eventually(
        [&] {
          cancelled = reported_state(address);
          return cancelled.value("state", "") != "in_progress";
        },
        generous(10s)));
    std::cout << "[ reported ] " << b.name() << " cancelled: " << cancelled.dump() << "\n";
    // The program learns it at once: the hand-over ends as cancelled, and
    // the dialog says the browser cancelled it.
    const std::string outcome =
        "fetch('http://127.0.0.1:" + std::to_string(world().port) + "/api/hand-overs/" +
        hand_over.get<std::string>() +
        "', { method: 'POST' }).then((r) => r.json()).then((o) => o.outcome)";
    EXPECT_TRUE(eventually([&] { return b.extension_eval(outcome) == "cancelled"; }, generous(10s)))
        << b.extension_eval(outcome).dump();
    EXPECT_TRUE(eventually(
        [&] {
          return page_string(app, "window.toldInDialog") ==
                 "This download was cancelled in the browser. Nothing will be downloaded.";
        },
        generous(10s)))
        << page_string(app, "window.toldInDialog");
    EXPECT_TRUE(eventually([&] { return !dialog_shown(app); }, generous(10s))) << dialog_url(app);
    // The extension lets go of it, and starts nothing again: the browser's
    // list keeps the one cancelled download the user left.
    ASSERT_TRUE(eventually([&] { return !extension_holds_something(); }, generous(30s)));
    std::this_thread::sleep_for(generous(2s));
    const json listed = world().browser_downloads(address);
    ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed.dump();
    EXPECT_EQ(listed[0]["state"], "interrupted") << listed.dump();
    EXPECT_FALSE(fs::exists(b.downloads() / held_file(id))) << folder_contents(b.downloads());
    EXPECT_FALSE(fs::exists(world().program_downloads / held_file(id)));
    EXPECT_FALSE(program_has_row(id)) << world().rows();
  }

  // The browser's side only (the program cannot be asked while stopped):
  // the file complete and exact in the browser's folder and list, and not in
  // the program's folder.
  void ends_in_browser_while_stopped(const std::string& id) {
    const std::string file = held_file(id);
    const std::string address = held_address(id);
    const std::string sha = world().held.at(file).sha256_hex();
    ASSERT_TRUE(eventually(
        [&] {
          const auto list = world().browser_downloads(address);
          return list.is_array() && list.size() == 1 && list[0]["state"] == "complete" &&
                 find_file(browser().downloads(), file, sha).has_value();
        },
        generous(90s)))
        << world().browser_downloads(address).dump() << "\n"
        << browser().log();
    EXPECT_FALSE(find_file(world().program_downloads, file, sha).has_value());
  }

  static inline std::unique_ptr<World> world_;
  static inline bool stream_ready_ = false;
};

class E2eExtensionChromium : public ExtensionFlows {
 protected:
  static void SetUpTestSuite() { start_world("chromium"); }
};

class E2eExtensionFirefox : public ExtensionFlows {
 protected:
  static void SetUpTestSuite() { start_world("firefox"); }
};

TEST_F(E2eExtensionChromium, LoadsWithoutWarnings) {
  loads_without_warnings();
}
TEST_F(E2eExtensionChromium, ProgramAwayTheBrowserCompletesTheDownload) {
  offline_click_completes_in_browser();
}
TEST_F(E2eExtensionChromium, LinkClickOpensTheProgramsDialog) {
  link_click_opens_program_dialog();
}
TEST_F(E2eExtensionChromium, AllLinksOpenTheBatchDialog) {
  all_links_open_batch_dialog();
}
TEST_F(E2eExtensionChromium, AllLinksLeaveOutALinkTheProgramCannotTakeAndSaySo) {
  all_links_leave_out_what_the_program_cannot_take();
}
TEST_F(E2eExtensionChromium, StreamVariantFromThePopup) {
  stream_from_popup();
}
TEST_F(E2eExtensionChromium, PopupFollowsAndPausesADownload) {
  popup_follows_and_pauses();
}

TEST_F(E2eExtensionChromium, CancelInTheDialogEndsTheDownloadEverywhere) {
  cancelled_in_dialog();
}
TEST_F(E2eExtensionChromium, DownloadInTheBrowserCompletesInTheBrowser) {
  download_in_browser();
}
TEST_F(E2eExtensionChromium, AClickBesideTheDialogKeepsIt) {
  click_beside_keeps_dialog();
}
TEST_F(E2eExtensionChromium, TwoHandOversAreOfferedInTurnAndBothStored) {
  two_hand_overs_in_turn();
}
TEST_F(E2eExtensionChromium, ProgramKilledWithItsDialogOpenGivesTheDownloadBack) {
  program_killed_with_dialog_open();
}
TEST_F(E2eExtensionChromium, ProgramStoppedWhileAskedThenContinuedOpensNothing) {
  program_stopped_while_asked("stopped", false);
}
TEST_F(E2eExtensionChromium, ProgramStoppedWhileAskedThenKilled) {
  program_stopped_while_asked("stopped-killed", true);
}
TEST_F(E2eExtensionChromium, EscapeGivesTheDownloadBackToTheBrowser) {
  dismissed_dialog_gives_back("escaped", true);
}
TEST_F(E2eExtensionChromium, TheCloseButtonGivesTheDownloadBackToTheBrowser) {
  dismissed_dialog_gives_back("closed", false);
}
TEST_F(E2eExtensionChromium, ProgramStoppedWithItsDialogOpenThenContinuedDownloadsNothingTwice) {
  program_stopped_with_dialog_open();
}
TEST_F(E2eExtensionChromium, AnEarlierDownloadOfTheAddressIsKept) {
  earlier_download_kept();
}
TEST_F(E2eExtensionChromium, ACancelInTheBrowsersListWithdrawsTheHandOver) {
  browser_cancel_beside_firefox_pause();
}

TEST_F(E2eExtensionFirefox, ProgramAwayTheBrowserCompletesTheDownload) {
  offline_click_completes_in_browser();
}
TEST_F(E2eExtensionFirefox, TheProgramLetsTheInstallInOnceAllowed) {
  firefox_install_allowed_in_program();
}
TEST_F(E2eExtensionFirefox, LinkClickOpensTheProgramsDialog) {
  link_click_opens_program_dialog();
}
TEST_F(E2eExtensionFirefox, StreamVariantFromThePopup) {
  stream_from_popup();
}
TEST_F(E2eExtensionFirefox, PopupFollowsAndPausesADownload) {
  popup_follows_and_pauses();
}
TEST_F(E2eExtensionFirefox, CancelInTheDialogEndsTheDownloadEverywhere) {
  cancelled_in_dialog();
}
TEST_F(E2eExtensionFirefox, DownloadInTheBrowserCompletesInTheBrowser) {
  download_in_browser();
}
TEST_F(E2eExtensionFirefox, AClickBesideTheDialogKeepsIt) {
  click_beside_keeps_dialog();
}
TEST_F(E2eExtensionFirefox, TwoHandOversAreOfferedInTurnAndBothStored) {
  two_hand_overs_in_turn();
}
TEST_F(E2eExtensionFirefox, ProgramKilledWithItsDialogOpenGivesTheDownloadBack) {
  program_killed_with_dialog_open();
}
TEST_F(E2eExtensionFirefox, ProgramStoppedWhileAskedThenContinuedOpensNothing) {
  program_stopped_while_asked("stopped", false);
}
TEST_F(E2eExtensionFirefox, ProgramStoppedWhileAskedThenKilled) {
  program_stopped_while_asked("stopped-killed", true);
}
TEST_F(E2eExtensionFirefox, EscapeGivesTheDownloadBackToTheBrowser) {
  dismissed_dialog_gives_back("escaped", true);
}
TEST_F(E2eExtensionFirefox, TheCloseButtonGivesTheDownloadBackToTheBrowser) {
  dismissed_dialog_gives_back("closed", false);
}
TEST_F(E2eExtensionFirefox, ProgramStoppedWithItsDialogOpenThenContinuedDownloadsNothingTwice) {
  program_stopped_with_dialog_open();
}
TEST_F(E2eExtensionFirefox, AnEarlierDownloadOfTheAddressIsKept) {
  earlier_download_kept();
}
TEST_F(E2eExtensionFirefox, ItsOwnPauseReadAsACancelInChromiumStaysTheHold) {
  browser_cancel_beside_firefox_pause();
}

// ---- What a site needs goes with every link ----

const std::string locked_cookie = "e2e-locked-77f0";

// A site that serves its files to signed-in visitors only: its pages set the
// cookie, its files answer 403 without it.
void serve_locked_site(World& w) {
  const HeaderList sign_in = {{"Set-Cookie", "locked_session=" + locked_cookie + "; Path=/"}};
  w.server.serve(
      "/locked/page.html",
      page("Locked", "<p><a id=\"dl\" href=\"/locked/dl?id=42\">report</a></p>", sign_in));
  Resource named = attachment(Body::generated(600'000, 31), 300'000);
  named.headers = {{"Content-Type", "application/octet-stream"},
                   {"Content-Disposition", "attachment; filename=\"quarterly-report-q3.bin\""}};
  named.required_cookie = "locked_session=" + locked_cookie;
  w.server.serve("/locked/dl", named);
  std::string anchors;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    anchors += "<a href=\"/locked/" + name + "\">" + name + "</a> ";
    Resource file = attachment(Body::generated(200'000 * i, 40 + i));
    file.required_cookie = "locked_session=" + locked_cookie;
    w.server.serve("/locked/" + name, file);
  }
  w.server.serve("/locked/links.html", page("Locked links", anchors, sign_in));
}

// Every request the program (its User-Agent) made for `path` carried the
// site's cookie and `referer`; "" when so, else what was seen.
std::string program_requests_lacking(World& w, const std::string& path,
                                     const std::string& referer) {
  std::string seen;
  bool any = false;
  bool all = true;
  for (const auto& sent : w.server.requests_to(path)) {
    seen += sent.method + " " + sent.header("User-Agent").value_or("-") + " | " +
            sent.header("Cookie").value_or("-") + " | " + sent.header("Referer").value_or("-") +
            "\n";
    if (sent.header("User-Agent") != std::string(kDefaultUserAgent)) continue;
    any = true;
    all &= sent.header("Cookie").value_or("").find("locked_session=" + locked_cookie) !=
               std::string::npos &&
           sent.header("Referer") == referer;
  }
  return any && all ? std::string() : path + ":\n" + seen;
}

// A link whose name only its Content-Disposition gives, on the locked site:
// the dialog proposes the browser's name, its probe (with the cookie) shows
// the size and no login notice, and the file is saved under that name.
void locked_link_named_by_the_browser(World& w, AppProcess& app) {
  serve_locked_site(w);
  auto& b = w.browser;
  const std::string address = w.url("/locked/dl?id=42");
  const std::string page_url = w.url("/locked/page.html");
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", page_url}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#dl"}}), true) << b.last_error();
  ASSERT_TRUE(eventually([&] { return dialog_url(app) == address; }, generous(60s)))
      << dialog_url(app) << "\n"
      << b.log();
  EXPECT_TRUE(
      eventually([&] { return dialog_name(app) == "quarterly-report-q3.bin"; }, generous(30s)))
      << dialog_name(app);
  const std::string size =
      "document.querySelector('[data-dialog=new-download] [data-file-size]')?.textContent ?? ''";
  EXPECT_TRUE(eventually([&] { return page_string(app, size) == "585.94 KB"; }, generous(30s)))
      << page_string(app, size);
  EXPECT_EQ(page_string(app, "String(!!document.querySelector('[data-login-banner]'))"), "false");
  ASSERT_TRUE(confirm_dialog(app)) << w.rows();
  const std::string sha = Body::generated(600'000, 31).sha256_hex();
  ASSERT_TRUE(eventually(
      [&] { return find_file(w.program_downloads, "quarterly-report-q3.bin", sha).has_value(); },
      generous(120s)))
      << w.rows();
  EXPECT_EQ(program_requests_lacking(w, "/locked/dl", page_url), "");
}

// "Download all links" on the locked site: every file completes, and every
// request the program made for them carried the cookie and the page.
void locked_links_all_complete(World& w, AppProcess& app) {
  serve_locked_site(w);
  auto& b = w.browser;
  const std::string links = w.url("/locked/links.html");
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", links}}), true) << b.last_error();
  const auto dispatched = b.extension_eval(
      "api.tabs.query({ url: " + json(links).dump() +
      " }).then(([tab]) => { api.contextMenus.onClicked.dispatch({ menuItemId: 'all-links', "
      "pageUrl: tab.url, frameId: 0, editable: false }, tab); return tab.id; })");
  ASSERT_TRUE(dispatched.is_number()) << b.last_error();
  const json expected = {w.url("/locked/f1.bin"), w.url("/locked/f2.bin"), w.url("/locked/f3.bin")};
  const std::string listed =
      "JSON.stringify([...document.querySelectorAll('[data-dialog=batch-import] "
      "[data-url]')].map((e) => e.dataset.url))";
  ASSERT_TRUE(
      eventually([&] { return page_string(app, listed) == expected.dump(); }, generous(60s)))
      << page_string(app, listed) << "\n"
      << b.log();
  // Each probe went with the cookie: all three are checked, none failed.
  const std::string checked =
      "String(document.querySelectorAll('[data-dialog=batch-import] "
      "[data-url][aria-selected=true]').length)";
  ASSERT_TRUE(eventually([&] { return page_string(app, checked) == "3"; }, generous(60s)))
      << page_string(app, "document.querySelector('[data-dialog=batch-import]')?.innerText");
  if (page_string(app,
                  "document.getElementById('batchStartImmediately')?.getAttribute('aria-"
                  "checked')") != "true") {
    ASSERT_TRUE(queue_browser::click_settled(app, "#batchStartImmediately"));
  }
  ASSERT_TRUE(queue_browser::click_text(app, "[data-dialog=batch-import] button", "Add 3"));
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    const std::string sha = Body::generated(200'000 * i, 40 + i).sha256_hex();
    ASSERT_TRUE(eventually([&] { return find_file(w.program_downloads, name, sha).has_value(); },
                           generous(120s)))
        << name << "\n"
        << w.rows();
    EXPECT_EQ(program_requests_lacking(w, "/locked/" + name, links), "");
  }
}

// A DASH stream as ffmpeg writes it (a 480p video and an audio
// Representation), offered by the popup and started there: its row appears
// and it ends as the MP4 the dialog named, with its sound, in the folder
// the dialog showed (the Videos category's).
void dash_stream_from_popup(World& w, AppProcess& app) {
  std::string pattern = (fs::temp_directory_path() / "velmora-dash-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  ASSERT_EQ(std::system(("cd '" + dir.string() +
                         "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=854x480:rate=25 -f "
                         "lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -map 0:v -map 1:a "
                         "-c:v libx264 -preset ultrafast -g 25 -c:a aac -f dash -seg_duration 1 "
                         "-use_timeline 0 stream.mpd >/dev/null 2>&1")
                            .c_str()),
            0);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const bool manifest = entry.path().extension() == ".mpd";
    w.server.serve(
        "/dash/" + entry.path().filename().string(),
        {.body = Body::text(read_file(entry.path())),
         .headers = {{"Content-Type", manifest ? "application/dash+xml" : "video/mp4"}}});
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  const std::string title = "Quay at noon";
  w.server.serve("/dash/watch.html",
                 page(title, "<video src=\"/dash/stream.mpd\" muted autoplay></video>"));
  auto& b = w.browser;
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/dash/watch.html")}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "openPopup"}}), true) << b.last_error();
  const std::string mark =
      "(() => { const card = [...document.querySelectorAll('#streams .card')].find((c) => "
      "c.querySelector('.card-head')?.title.endsWith('/dash/stream.mpd')); const button = "
      "card?.querySelector('.row button'); if (!button || button.disabled) return false; "
      "button.dataset.e2eDash = '1'; return true; })()";
  ASSERT_TRUE(eventually([&] { return b.popup_eval(mark) == true; }, generous(60s)))
      << b.popup_eval("document.body.innerText").dump();
  ASSERT_EQ(b.value({{"op", "popupClick"}, {"selector", "[data-e2e-dash]"}}), true)
      << b.last_error();
  ASSERT_TRUE(eventually([&] { return dialog_name(app) == title + ".mp4"; }, generous(60s)))
      << dialog_name(app) << " " << dialog_url(app);
  ASSERT_TRUE(confirm_dialog(app)) << w.rows();
  // Started: the first segment is asked for (or the start says why not).
  ASSERT_TRUE(eventually([&] { return !w.server.requests_to("/dash/init-stream0.m4s").empty(); },
                         generous(30s)))
      << w.rows();
  const fs::path made = w.program_downloads / "Videos" / (title + ".mp4");
  ASSERT_TRUE(eventually([&] { return fs::exists(made) && frame_hashes(made).size() == 50; },
                         generous(120s)))
      << w.rows();
  EXPECT_EQ(command_output("ffprobe -v error -select_streams a -show_entries stream=codec_type "
                           "-of csv=p=0 '" +
                           made.string() + "'"),
            "audio\n");
}

TEST_F(E2eExtensionChromium, LockedLinkIsNamedByTheBrowserAndProbedWithItsCookie) {
  locked_link_named_by_the_browser(world(), program());
}
TEST_F(E2eExtensionChromium, AllLinksOfALockedSiteCompleteWithCookieAndReferer) {
  locked_links_all_complete(world(), program());
}
TEST_F(E2eExtensionChromium, DashStreamFromThePopupRuns) {
  dash_stream_from_popup(world(), program());
}
TEST_F(E2eExtensionFirefox, LockedLinkIsNamedByTheBrowserAndProbedWithItsCookie) {
  locked_link_named_by_the_browser(world(), program());
}
TEST_F(E2eExtensionFirefox, DashStreamFromThePopupRuns) {
  dash_stream_from_popup(world(), program());
}

// ---- What only the browser can fetch stays there, the minimum size and the
// link's menu item act in both browsers, and the extension's own views are
// seen as a user opens them (the toolbar popup, the options page).

// The program's requests for `path`, by its User-Agent.
std::vector<RecordedRequest> program_requests(World& w, const std::string& path) {
  std::vector<RecordedRequest> found;
  for (const auto& sent : w.server.requests_to(path)) {
    if (sent.header("User-Agent") == std::string(kDefaultUserAgent)) found.push_back(sent);
  }
  return found;
}

std::string methods_seen(World& w, const std::string& path) {
  std::string seen;
  for (const auto& sent : w.server.requests_to(path)) {
    seen += sent.method + " " + sent.header("User-Agent").value_or("-") + "\n";
  }
  return seen;
}

// Waits until the browser's list holds `address` exactly once, complete.
bool completes_in_browser(World& w, const std::string& address) {
  return eventually(
      [&] {
        const auto list = w.browser_downloads(address);
        return list.is_array() && list.size() == 1 && list[0]["state"] == "complete";
      },
      generous(60s));
}

// A form's POST answered with an attachment: the program could only GET it,
// which this server refuses, so the browser keeps and completes it.
void form_post_stays_in_browser(World& w, AppProcess& app) {
  auto& b = w.browser;
  const Body invoice = Body::generated(3'000'000, 21);
  const std::string address = w.url("/forms/invoice.bin");
  w.server.serve("/forms/invoice.html",
                 page("Invoice",
                      "<form method=\"post\" action=\"/forms/invoice.bin\">"
                      "<input type=\"hidden\" name=\"order\" value=\"42\">"
                      "<button id=\"send\" type=\"submit\">Send</button></form>"));
  Resource answer = attachment(invoice, 1'000'000);
  for (const char* method : {"GET", "HEAD"}) {
    answer.answers.push_back({.status = 405, .method = method, .headers = {{"Allow", "POST"}}});
  }
  w.server.serve("/forms/invoice.bin", answer);
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/forms/invoice.html")}}), true)
      << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#send"}}), true) << b.last_error();
  ASSERT_TRUE(completes_in_browser(w, address)) << w.browser_downloads(address).dump() << "\n"
                                                << methods_seen(w, "/forms/invoice.bin") << b.log();
  EXPECT_TRUE(find_file(b.downloads(), "invoice.bin", invoice.sha256_hex()));
  EXPECT_NE(dialog_url(app), address);
  for (const auto& sent : w.server.requests_to("/forms/invoice.bin")) {
    EXPECT_EQ(sent.method, "POST") << methods_seen(w, "/forms/invoice.bin");
  }
}

// A file under the options' minimum size, its size known only from the
// answer's Content-Length when the browser reports the download.
// A small file held for the program, served at once: the browser's pause
// may not hold it (Chromium was seen to finish one some 16 s after the
// click). Whatever the browser does, its dialog never goes on offering a
// download the browser finished, and the file ends in one place.
void small_held_download_ends_in_one_place(World& w, AppProcess& app) {
  auto& b = w.browser;
  const Body small = Body::generated(2'097'152, 26);
  const std::string file = "small-held.bin";
  const std::string address = w.url("/files/" + file);
  // Slow enough that the pause comes before the end, fast enough that the
  // rest fits the sockets' buffers while it is held.
  w.server.serve("/files/" + file, attachment(small, 1'000'000));
  w.server.serve("/shop/small-held.html", page("Small held", "<p><a id=\"small\" href=\"/files/" +
                                                                 file + "\">small</a></p>"));
  ASSERT_EQ(b.extension_eval("api.storage.local.set({ handOverAnswerMs: 10000, handOverHoldMs: " +
                             std::to_string(generous(std::chrono::milliseconds(60'000)).count()) +
                             " }).then(() => true)"),
            true)
      << b.last_error();
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/small-held.html")}}), true)
      << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#small"}}), true) << b.last_error();
  ASSERT_TRUE(eventually([&] { return dialog_url(app) == address; }, generous(60s)))
      << dialog_url(app) << "\n"
      << w.browser_downloads(address).dump();
  // Watched as long as a person reads the dialog, past the 16 s seen.
  bool finished = false;
  const auto watch_until = std::chrono::steady_clock::now() + 25s;
  while (!finished && std::chrono::steady_clock::now() < watch_until) {
    const auto list = w.browser_downloads(address);
    finished = list.is_array() && list.size() == 1 && list[0]["state"] == "complete";
    if (!finished) std::this_thread::sleep_for(250ms);
  }
  ::testing::Test::RecordProperty("browser_finished_the_held_download", finished ? "yes" : "no");
  std::cout << "[ held small download ] the browser " << (finished ? "finished" : "held")
            << " it\n";
  if (finished) {
    EXPECT_TRUE(eventually([&] { return dialog_url(app) != address; }, generous(10s)))
        << dialog_url(app);
    EXPECT_TRUE(find_file(b.downloads(), file, small.sha256_hex()));
    std::this_thread::sleep_for(generous(2s));
    EXPECT_EQ(w.rows().find(file), std::string::npos) << w.rows();
    return;
  }
  ASSERT_TRUE(confirm_dialog(app)) << w.rows();
  EXPECT_TRUE(eventually(
      [&] { return find_file(w.program_downloads, file, small.sha256_hex()).has_value(); },
      generous(60s)))
      << w.rows();
  EXPECT_TRUE(
      eventually([&] { return w.browser_downloads(address) == json::array(); }, generous(30s)))
      << w.browser_downloads(address).dump();
}

void small_file_stays_in_browser(World& w, AppProcess& app) {
  auto& b = w.browser;
  const Body small = Body::generated(1'048'576, 22);
  const std::string address = w.url("/files/small.bin");
  w.server.serve("/files/small.bin", attachment(small, 400'000));
  w.server.serve("/shop/small.html",
                 page("Small", "<p><a id=\"small\" href=\"/files/small.bin\">small</a></p>"));
  ASSERT_EQ(b.extension_eval("api.storage.local.set({ minSize: 2097152 }).then(() => true)"), true)
      << b.last_error();
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/small.html")}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#small"}}), true) << b.last_error();
  const bool completed = completes_in_browser(w, address);
  b.extension_eval("api.storage.local.set({ minSize: 0 }).then(() => true)");
  ASSERT_TRUE(completed) << w.browser_downloads(address).dump() << "\n"
                         << methods_seen(w, "/files/small.bin") << b.log();
  EXPECT_TRUE(find_file(b.downloads(), "small.bin", small.sha256_hex()));
  EXPECT_NE(dialog_url(app), address);
  EXPECT_TRUE(program_requests(w, "/files/small.bin").empty())
      << methods_seen(w, "/files/small.bin");
}

// The link's menu item while the program is off: the browser downloads the
// link and a notice says so.
void menu_link_with_program_off(World& w) {
  w.stop_program();
  auto& b = w.browser;
  const Body manual = Body::generated(2'000'000, 23);
  const std::string address = w.url("/files/manual.bin");
  w.server.serve("/files/manual.bin", attachment(manual));
  w.server.serve("/shop/manual.html",
                 page("Manual", "<p><a id=\"manual\" href=\"/files/manual.bin\">manual</a></p>"));
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/manual.html")}}), true) << b.last_error();
  // Headless Firefox closes a notice as soon as it is shown: its closing
  // names it then.
  ASSERT_EQ(b.extension_eval("(globalThis.notices = [], api.notifications.onClosed.addListener("
                             "(id) => notices.push(id)), true)"),
            true)
      << b.last_error();
  if (b.firefox()) {
    // A right click and the item, as a user chooses it.
    ASSERT_EQ(b.value({{"op", "contextMenuItem"},
                       {"selector", "#manual"},
                       {"label", "Download with Velmora Downloader"}}),
              true)
        << b.last_error();
  } else {
    // Headless chromium shows no menu: its listener gets a click's shapes.
    const auto dispatched = b.extension_eval(
        "api.tabs.query({ url: " + json(w.url("/shop/manual.html")).dump() +
        " }).then(([tab]) => { api.contextMenus.onClicked.dispatch({ menuItemId: 'link', "
        "linkUrl: " +
        json(address).dump() +
        ", pageUrl: tab.url, frameId: 0, editable: false }, tab); return tab.id; })");
    ASSERT_TRUE(dispatched.is_number()) << b.last_error();
  }
  ASSERT_TRUE(completes_in_browser(w, address)) << w.browser_downloads(address).dump() << "\n"
                                                << b.log();
  EXPECT_TRUE(find_file(b.downloads(), "manual.bin", manual.sha256_hex()));
  EXPECT_TRUE(eventually(
      [&] {
        return b.extension_eval(
                   "api.notifications.getAll().then((all) => [...new "
                   "Set([...Object.keys(all), ...(globalThis.notices ?? [])])])") ==
               json::array({"program-off"});
      },
      generous(10s)))
      << b.last_error();
}

// Controls and texts of the popup drawn over each other: a text by its
// glyphs as its clipping boxes let them show, a control by its box; an
// element and what it holds do not count.
const std::string popup_overlaps_script = R"JS((() => {
  const shown = (el) => {
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    const rect = el.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
  };
  const clip = (rect, el) => {
    let { left, top, right, bottom } = rect;
    for (let at = el; at && at !== document.body; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const box = at.getBoundingClientRect();
      [left, top, right, bottom] = [Math.max(left, box.left), Math.max(top, box.top), Math.min(right, box.right), Math.min(bottom, box.bottom)];
    }
    return { left, top, right, bottom };
  };
  const parts = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (!shown(el) || el.closest('[hidden]')) continue;
    if (el.matches('button, input, select, textarea')) parts.push({ el, rect: el.getBoundingClientRect() });
    for (const node of el.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) parts.push({ el, rect: clip(rect, el) });
    }
  }
  const describe = (el) => `${el.tagName.toLowerCase()}: ${(el.textContent ?? '').trim().slice(0, 40)}`;
  const found = [];
  for (let i = 0; i < parts.length; i++) {
    for (let j = i + 1; j < parts.length; j++) {
      const [a, b] = [parts[i], parts[j]];
      if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const wide = Math.min(a.rect.right, b.rect.right) - Math.max(a.rect.left, b.rect.left);
      const high = Math.min(a.rect.bottom, b.rect.bottom) - Math.max(a.rect.top, b.rect.top);
      const pair = `${describe(a.el)} × ${describe(b.el)}`;
      if (wide > 1 && high > 1 && !found.includes(pair)) found.push(pair);
    }
  }
  return found;
})())JS";

std::string look_faults_script_text() {
  std::ifstream in(source_root() / "apps/desktop/ui/tests/support/look-faults.js");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real toolbar popup over the stream page, and the options page, in
// the browser's language: the popup as wide as a popup is meant to be,
// nothing cut or drawn over anything, the access box only when access is
// missing, and a picture of each for the contact sheets.
void judge_extension_views(World& w, ExtensionBrowser& b, const std::string& language) {
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/video/watch.html")}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "openToolbarPopup"}}), true) << b.last_error() << "\n" << b.log();
  const auto toolbar = [&](const std::string& expression) {
    return b.value({{"op", "toolbarEval"}, {"expression", expression}});
  };
  // The stream's card and the running program, as a user opens it to see.
  ASSERT_TRUE(eventually(
      [&] {
        return toolbar("document.querySelectorAll('#streams .card').length") == 1 &&
               toolbar("document.getElementById('state').classList.contains('absent')") == false;
      },
      generous(60s)))
      << toolbar("document.body.innerText").dump() << b.last_error();
  // The browser sizes the popup to its page a moment after the page is
  // drawn (later on a busy machine): judged once it holds its page.
  json shape;
  ASSERT_TRUE(eventually(
      [&] {
        shape = toolbar(
            "({ width: innerWidth, height: innerHeight, dir: document.documentElement.dir, "
            "lang: document.documentElement.lang, page: document.documentElement.scrollWidth })");
        return shape.is_object() && shape.value("width", 0) >= shape.value("page", 0);
      },
      generous(30s)))
      << shape.dump() << b.last_error();
  EXPECT_GE(shape.value("width", 0), 340) << language << " " << shape.dump();
  EXPECT_LE(shape.value("width", 0), 400) << language << " " << shape.dump();
  EXPECT_EQ(shape.value("dir", ""), language == "ar" ? "rtl" : "ltr") << shape.dump();
  EXPECT_EQ(shape.value("lang", "").substr(0, 2), language) << shape.dump();
  const auto looks = toolbar("({ cut: (" + look_faults_script_text() +
                             ").cut, overlaps: " + popup_overlaps_script + " })");
  ASSERT_TRUE(looks.is_object()) << b.last_error();
  EXPECT_EQ(looks["cut"], json::array()) << language << " " << looks.dump();
  EXPECT_EQ(looks["overlaps"], json::array()) << language << " " << looks.dump();
  const std::string name = "-" + b.name() + "-" + language + "-light.png";
  EXPECT_TRUE(b.value({{"op", "toolbarShot"},
                       {"path", (screenshot_dir() / ("extension-toolbar-popup" + name)).string()}})
                  .is_string())
      << b.last_error();
  EXPECT_EQ(b.value({{"op", "closeToolbarPopup"}}), true) << b.last_error();

  ASSERT_EQ(
      b.value({{"op", "openView"}, {"file", "options.html"}, {"width", 720}, {"height", 700}}),
      true)
      << b.last_error();
  const auto view = [&](const std::string& expression) {
    return b.value({{"op", "viewEval"}, {"expression", expression}});
  };
  ASSERT_TRUE(eventually(
      [&] {
        return view(
                   "document.readyState === 'complete' && document.getElementById('port').value "
                   "!== ''") == true;
      },
      generous(30s)))
      << b.last_error();
  // Every site's access is granted here: the box stays hidden.
  EXPECT_EQ(view("getComputedStyle(document.getElementById('access')).display"), "none");
  EXPECT_EQ(view("document.documentElement.dir"), language == "ar" ? "rtl" : "ltr");
  const auto options_looks = view("(" + look_faults_script_text() + ").cut");
  EXPECT_EQ(options_looks, json::array()) << language << " " << options_looks.dump();
  EXPECT_LE(view("document.documentElement.scrollWidth"), 720);
  EXPECT_TRUE(b.value({{"op", "viewShot"},
                       {"path", (screenshot_dir() / ("extension-options" + name)).string()}})
                  .is_string())
      << b.last_error();
  b.value({{"op", "closeView"}});
}

void extension_views_in_every_language(World& w) {
  ASSERT_TRUE(w.start_program()) << (w.app ? w.app->errors() : "");
  judge_extension_views(w, w.browser, "en");
  for (const std::string language : {"fr", "ar"}) {
    // A browser more to start and judge would only repeat a failure.
    if (::testing::Test::HasFatalFailure()) return;
    SCOPED_TRACE(language);
    ExtensionBrowser other(w.browser.name());
    const auto launched = other.launch(language);
    ASSERT_TRUE(launched.value("ok", false)) << launched.dump() << "\n" << other.log();
    ASSERT_EQ(other.extension_eval("api.storage.local.set({ port: " + std::to_string(w.port) +
                                   " }).then(() => true)"),
              true)
        << other.last_error();
    judge_extension_views(w, other, language);
  }
}

// A download handed over and stored by the program leaves no entry in the
// browser's own list page, where Firefox also lists its history's
// downloads ("Canceled", with a retry button); one the browser kept is there.
void handed_over_download_leaves_no_entry(World& w, AppProcess& app) {
  auto& b = w.browser;
  const Body kept = Body::generated(1'048'576, 24);
  const Body handed = Body::generated(3'000'000, 25);
  const std::string kept_url = w.url("/files/kept.bin");
  const std::string handed_url = w.url("/files/handed.bin");
  w.server.serve("/files/kept.bin", attachment(kept, 400'000));
  w.server.serve("/files/handed.bin", attachment(handed, 1'000'000));
  w.server.serve("/shop/two.html",
                 page("Two",
                      "<p><a id=\"kept\" href=\"/files/kept.bin\">kept</a></p>"
                      "<p><a id=\"handed\" href=\"/files/handed.bin\">handed</a></p>"));
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/two.html")}}), true) << b.last_error();
  // The kept one stays in the browser by the minimum size.
  ASSERT_EQ(b.extension_eval("api.storage.local.set({ minSize: 2097152 }).then(() => true)"), true)
      << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#kept"}}), true) << b.last_error();
  const bool completed = completes_in_browser(w, kept_url);
  b.extension_eval("api.storage.local.set({ minSize: 0 }).then(() => true)");
  ASSERT_TRUE(completed) << w.browser_downloads(kept_url).dump();

  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/two.html")}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "click"}, {"selector", "#handed"}}), true) << b.last_error();
  ASSERT_TRUE(eventually([&] { return dialog_url(app) == handed_url; }, generous(60s)))
      << dialog_url(app);
  ASSERT_TRUE(confirm_dialog(app)) << w.rows();
  ASSERT_TRUE(eventually(
      [&] { return find_file(w.program_downloads, "handed.bin", handed.sha256_hex()).has_value(); },
      generous(120s)))
      << w.rows();
  ASSERT_TRUE(
      eventually([&] { return w.browser_downloads(handed_url) == json::array(); }, generous(30s)))
      << w.browser_downloads(handed_url).dump();
  json listed;
  const auto lists = [&](const std::string& url) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const json& entry) { return entry.value("url", "") == url; });
  };
  // The page fills its list a moment after it loads.
  ASSERT_TRUE(eventually(
      [&] {
        listed = b.value({{"op", "downloadListPage"}});
        return listed.is_array() && lists(kept_url);
      },
      generous(30s)))
      << listed.dump() << b.last_error();
  EXPECT_FALSE(lists(handed_url)) << listed.dump();
}

// The popup stays live when Chromium stops the idle worker: it connects
// again, and a setting changed elsewhere shows in it.
void popup_follows_after_the_worker_stopped(World& w) {
  auto& b = w.browser;
  ASSERT_EQ(b.value({{"op", "goto"}, {"url", w.url("/shop/page.html")}}), true) << b.last_error();
  ASSERT_EQ(b.value({{"op", "openPopup"}}), true) << b.last_error();
  const std::string catching = "document.getElementById('catch').checked";
  ASSERT_TRUE(eventually([&] { return b.popup_eval(catching) == true; }, generous(30s)));
  ASSERT_EQ(b.value({{"op", "stopExtensionWorker"}}), true) << b.last_error();
  ASSERT_EQ(b.extension_eval("api.storage.local.set({ catchDownloads: false }).then(() => true)"),
            true)
      << b.last_error();
  const bool followed = eventually([&] { return b.popup_eval(catching) == false; }, generous(30s));
  b.extension_eval("api.storage.local.set({ catchDownloads: true }).then(() => true)");
  EXPECT_TRUE(followed) << b.popup_eval("document.body.innerText").dump();
}

TEST_F(E2eExtensionChromium, AFormsPostAnswerStaysInTheBrowser) {
  form_post_stays_in_browser(world(), program());
}
TEST_F(E2eExtensionChromium, AFileUnderTheMinimumSizeStaysInTheBrowser) {
  small_file_stays_in_browser(world(), program());
}
TEST_F(E2eExtensionChromium, AHeldSmallDownloadIsNeverOfferedOnceTheBrowserFinishedIt) {
  small_held_download_ends_in_one_place(world(), program());
}
TEST_F(E2eExtensionChromium, ThePopupAndOptionsAsOpenedByAUser) {
  extension_views_in_every_language(world());
}
TEST_F(E2eExtensionChromium, ThePopupFollowsAfterTheWorkerStopped) {
  popup_follows_after_the_worker_stopped(world());
}
TEST_F(E2eExtensionChromium, AHandedOverDownloadLeavesNoEntryInTheBrowsersList) {
  handed_over_download_leaves_no_entry(world(), program());
}
TEST_F(E2eExtensionChromium, TheLinksMenuItemWithTheProgramOffDownloadsInTheBrowser) {
  menu_link_with_program_off(world());
}

TEST_F(E2eExtensionFirefox, AFormsPostAnswerStaysInTheBrowser) {
  form_post_stays_in_browser(world(), program());
}
TEST_F(E2eExtensionFirefox, AFileUnderTheMinimumSizeStaysInTheBrowser) {
  small_file_stays_in_browser(world(), program());
}
TEST_F(E2eExtensionFirefox, AHeldSmallDownloadIsNeverOfferedOnceTheBrowserFinishedIt) {
  small_held_download_ends_in_one_place(world(), program());
}
TEST_F(E2eExtensionFirefox, ThePopupAndOptionsAsOpenedByAUser) {
  extension_views_in_every_language(world());
}
TEST_F(E2eExtensionFirefox, AHandedOverDownloadLeavesNoEntryInTheBrowsersList) {
  handed_over_download_leaves_no_entry(world(), program());
}
TEST_F(E2eExtensionFirefox, TheLinksMenuItemWithTheProgramOffDownloadsInTheBrowser) {
  menu_link_with_program_off(world());
}

// Last: they start the browser again.
TEST_F(E2eExtensionChromium, ADownloadHeldWhenTheBrowserClosesIsNotLost) {
  browser_closed_while_held();
}
TEST_F(E2eExtensionFirefox, ADownloadHeldWhenTheBrowserClosesIsNotLost) {
  browser_closed_while_held();
}
TEST_F(E2eExtensionChromium, ADownloadTakenWhileTheBrowserWasClosedLeavesNoEntry) {
  browser_closed_then_taken();
}
TEST_F(E2eExtensionFirefox, ADownloadTakenWhileTheBrowserWasClosedLeavesNoEntry) {
  browser_closed_then_taken();
}

}  // namespace
}  // namespace velmora::testkit
