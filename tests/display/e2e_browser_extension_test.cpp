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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/display/slowdown.hpp"
#include "tests/display/x11_input.hpp"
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

// What a shell command printed; empty when it failed.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// The decoded video frames' checksums, in order: equal for a remux of the
// same encoded frames.
std::vector<std::string> frame_hashes(const fs::path& media) {
  const auto out = command_output("ffmpeg -v error -i '" + media.string() +
                                  "' -map 0:v:0 -f framemd5 - 2>/dev/null");
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// One HLS rendition made with ffmpeg: a media playlist and its segments.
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
                             "stopped", "stopped-killed"}) {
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

  // Two renditions and a master playlist naming them, served as files.
  bool make_stream() {
    std::string pattern = (fs::temp_directory_path() / "velmora-hls-XXXXXX").string();
    media_dir = ::mkdtemp(pattern.data());
    std::string master = "#EXTM3U\n#EXT-X-VERSION:3\n";
    for (const auto& r : renditions) {
      if (!make_rendition(media_dir, r)) return false;
      master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(r.width * 2000) +
                ",RESOLUTION=" + std::to_string(r.width) + "x" + std::to_string(r.height) +
                ",CODECS=\"avc1.42c01e\"\n" + r.name + ".m3u8\n";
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
    if (!app->wait_ready()) return false;
    // After a kill the restored list's first paint was not found within
    // the main view's wait on a busy run, although the page was up and
    // showed it; the hand-over checks need only the page.
    return started_before || wait_main_view(*app);
  }
  bool started_before = false;

  void stop_program() {
    started_before = started_before || app != nullptr;
    app.reset();
  }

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

bool confirm_dialog(AppProcess& app) {
  return eventually(
      [&] {
        return page_string(app,
                           "document.querySelector('[data-dialog=new-download] "
                           "[data-probe-status]')?.dataset.probeStatus") == "found" &&
               queue_browser::click_text(app, "[data-dialog=new-download] button:enabled",
                                         "Start download");
      },
      generous(60s));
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

  // The Chromium build as chrome://extensions reads it.
  void loads_without_warnings() {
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
    EXPECT_TRUE(find_file(b.downloads(), "offline.bin", world().offline.sha256_hex()));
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

  // "Download all links" from the page's menu, through the same listener a
  // click in the menu reaches (headless browsers show no context menu).
  void all_links_open_batch_dialog() {
    AppProcess& app = program();
    auto& b = browser();
    const std::string links = world().url("/links.html");
    ASSERT_EQ(b.value({{"op", "goto"}, {"url", links}}), true) << b.last_error();
    const auto dispatched = b.extension_eval(
        "api.tabs.query({ url: " + json(links).dump() +
        " }).then(([tab]) => { api.contextMenus.onClicked.dispatch({ menuItemId: 'all-links', "
        "pageUrl: tab.url, frameId: 0, editable: false }, tab); return tab.id; })");
    ASSERT_TRUE(dispatched.is_number()) << b.last_error();
    const json expected = {world().url("/files/a.bin"), world().url("/files/b.bin"),
                           world().url("/files/c.bin")};
    const std::string listed =
        "JSON.stringify([...document.querySelectorAll('[data-dialog=batch-import] "
        "[data-url]')].map((e) => e.dataset.url))";
    ASSERT_TRUE(
        eventually([&] { return page_string(app, listed) == expected.dump(); }, generous(60s)))
        << page_string(app, listed) << "\n"
        << b.log();
    EXPECT_TRUE(app.snapshot(screenshot_dir() / "extension-batch-dialog.png").value("ok", false));
    ASSERT_TRUE(press_keys(app, "Escape"));
    ASSERT_TRUE(eventually(
        [&] {
          return page_string(app, "!!document.querySelector('[data-dialog=batch-import]')") ==
                 "false";
        },
        generous(20s)));
  }

  // A stream the page's video loads is offered in the popup; its second
  // variant goes to the program, which saves the same frames as an MP4.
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
    const std::string variant_url = world().url("/video/" + chosen.name + ".m3u8");
    ASSERT_TRUE(eventually([&] { return dialog_url(app) == variant_url; }, generous(60s)))
        << dialog_url(app) << " label " << label << "\n"
        << b.popup_eval("document.body.innerText").dump();
    // A stream is named after its page, never after its playlist.
    EXPECT_TRUE(eventually([&] { return dialog_name(app) == stream_title + ".ts"; }, generous(30s)))
        << dialog_name(app);
    ASSERT_TRUE(confirm_dialog(app)) << world().rows();
    const auto expected = frame_hashes(world().media_dir / (chosen.name + ".m3u8"));
    ASSERT_EQ(expected.size(), 50u);
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code missing;
          for (const auto& e :
               fs::recursive_directory_iterator(world().program_downloads, missing)) {
            if (e.path().extension() == ".mp4" &&
                e.path().string().find(".velmora_downloader_hls_") == std::string::npos &&
                frame_hashes(e.path()) == expected) {
              return true;
            }
          }
          return false;
        },
        generous(120s)))
        << world().rows();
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
    ASSERT_TRUE(queue_browser::click_text(app, "[data-dialog=new-download] button", "Cancel"));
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
    ASSERT_TRUE(queue_browser::click_text(app, "[data-dialog=new-download] button",
                                          "Download in the browser"));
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
        "; g.realFetch ??= g.fetch; g.gate = { waiting: false }; g.fetch = (url, init) => {"
        " if (String(url).endsWith('/api/show-dialog') && !g.gate.used) { g.gate.used = true;"
        " return new Promise((resolve, reject) => { g.gate.waiting = true; g.gate.release = () =>"
        " g.realFetch(url, init).then(resolve, reject); }); } return g.realFetch(url, init); };"
        " return true; })()";
    ASSERT_EQ(b.extension_eval(gate), true) << b.last_error();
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

  // The browser's side only: the program cannot be asked while stopped.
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

TEST_F(E2eExtensionFirefox, ProgramAwayTheBrowserCompletesTheDownload) {
  offline_click_completes_in_browser();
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

}  // namespace
}  // namespace velmora::testkit
