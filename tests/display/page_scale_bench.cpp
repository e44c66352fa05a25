// Benchmark, not a check: a thousand throttled downloads running in the real
// window, and what a user then gets from it. A local nginx holds every
// connection to 10 KB/s, so each download (4 segments) runs for minutes.
// Reported: how long the page takes to answer a script meanwhile, how many
// of 99 Shift+Down presses the list takes and when, how long until the
// hundred rows so selected and paused with the selection bar's button are
// stored paused, how long each batch of a thousand, added through the Batch
// import dialog as a user adds it, takes to be probed, stored and listed and
// how long the dialog then takes to close, how long pauses and resumes through the browser routes
// take to answer and to be stored, and whether the page's stored list then equals the engine's.
// Also, with them running: how soon 49 keys typed into the New download
// field show there, and which address a click on Start adds, sent as soon
// as Start takes clicks after them.
// Figures only (no pass mark); not registered with CTest. Run it under the
// display wrapper (nginx must be installed):
//
//   tests/display/with-display build/tests/velmora_display_tests
//       --gtest_filter=BenchPageScale.*
//
// VELMORA_BENCH_PROGRAM runs another build of the program (to compare);
// VELMORA_BENCH_STARTS_ONLY stops after the first batch's starts.
// VELMORA_BENCH_PAGE_STYLE adds a style sheet to the page before anything
// is measured: a change of its look tried without a second build.
// VELMORA_BENCH_STYLE_CYCLE holds style sheets parted by "||": during the
// second review they take turns, six seconds each, and the round trips
// beside the review are reported per sheet (paired figures, one load).
// VELMORA_BENCH_KEYS_AND_REVIEW=1 leaves out what the keys and the second
// review don't need (the typing, the browser routes, the comparisons after).
// VELMORA_BENCH_KEY_TRACE names a script run in the page at the start
// (tests/display/page_key_trace.js): where the keys' time goes in the page,
// reported after them. VELMORA_BENCH_KEYS_ONLY=1 stops after the keys.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/browser_port.hpp"
#include "tests/display/download_flow.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/support/browser_client.hpp"

extern char** environ;

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// VELMORA_BENCH_RUNNING sets another count of running downloads (at least
// the hundred selected): a small one shows what the keys cost without load.
int running_count() {
  const char* text = std::getenv("VELMORA_BENCH_RUNNING");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 1000;
}
bool keys_and_review_only() {
  const char* text = std::getenv("VELMORA_BENCH_KEYS_AND_REVIEW");
  return text != nullptr && std::string_view(text) == "1";
}
constexpr int selected = 100;
constexpr std::uint64_t file_bytes = 16ull << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// nginx in the foreground, every name under /scale/ the one file at 10 KB/s
// per connection; stopped with the object. Its workers run as the user who
// runs the bench (as root they would be "nobody", kept out of the home).
class ThrottledNginx {
 public:
  explicit ThrottledNginx(const std::filesystem::path& dir) : port_(free_port()) {
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_directories(dir / "temp");
    {
      std::ofstream file(dir / "www" / "scale.bin", std::ios::binary);
      std::mt19937_64 random(7);
      std::vector<std::uint64_t> block(1 << 16);
      for (std::uint64_t written = 0; written < file_bytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        file.write(reinterpret_cast<const char*>(block.data()),
                   static_cast<std::streamsize>(block.size() * 8));
      }
    }
    const auto d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nuser root;\nworker_processes 2;\npid " << d << "/nginx.pid;\nerror_log "
        << d
        << "/error.log warn;\nworker_rlimit_nofile 20000;\nevents { worker_connections 10000; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << d << "/temp/body;\n"
        << "  proxy_temp_path " << d << "/temp/proxy;\n  fastcgi_temp_path " << d
        << "/temp/fastcgi;\n  uwsgi_temp_path " << d << "/temp/uwsgi;\n  scgi_temp_path " << d
        << "/temp/scgi;\n  keepalive_requests 100000;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
        << "    location /scale/ { root " << d
        << "/www; rewrite ^ /scale.bin break; limit_rate 10k; }\n  }\n}\n";
    const std::string conf = (dir / "nginx.conf").string();
    std::vector<std::string> args{"nginx", "-e", d + "/error.log", "-p", d, "-c", conf};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    std::this_thread::sleep_for(500ms);
  }
  ~ThrottledNginx() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  std::string url(int i) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/scale/f" + std::to_string(i) + ".bin";
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

long threads_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

long long answer_ms(AppProcess& app) {
  const auto start = Clock::now();
  app.eval("return 1;");
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The longest and the median answer of the page over `span`.
std::pair<long long, long long> answers_over(AppProcess& app, std::chrono::seconds span) {
  std::vector<long long> all;
  for (const auto start = Clock::now(); Clock::now() - start < span;) {
    all.push_back(answer_ms(app));
    std::this_thread::sleep_for(100ms);
  }
  std::sort(all.begin(), all.end());
  return {all.back(), all[all.size() / 2]};
}

// Counts by status of the engine's stored downloads.
json engine_counts(AppProcess& app) {
  return page_value(
      app,
      "(await __VELMORA__.invoke('get_downloads')).reduce((c, d) => "
      "{ c[d.status] = (c[d.status] ?? 0) + 1; c.all = (c.all ?? 0) + 1; return c; }, {})");
}

// Read from the store itself: asking the page would load the page measured.
int stored_with_status(const TempHome& home, const char* status) {
  SQLite::Database db((home.data_dir() / "downloads.db").string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement query(db, "SELECT count(*) FROM downloads WHERE status = ?");
  query.bind(1, status);
  return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

std::vector<std::string> ids_with_status(const TempHome& home, const char* status, int limit) {
  SQLite::Database db((home.data_dir() / "downloads.db").string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  SQLite::Statement query(db, "SELECT id FROM downloads WHERE status = ? LIMIT ?");
  query.bind(1, status);
  query.bind(2, limit);
  std::vector<std::string> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
  return ids;
}

std::string status_of(const TempHome& home, const std::string& id) {
  SQLite::Database db((home.data_dir() / "downloads.db").string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  SQLite::Statement query(db, "SELECT status FROM downloads WHERE id = ?");
  query.bind(1, id);
  return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

// A pause and then a resume of each download through the browser routes,
// one after another as an extension's popup sends them: how long each
// answer takes, and how long until the store holds the new status.
void time_browser_controls(const TempHome& home, std::uint16_t port,
                           const std::vector<std::string>& ids) {
  for (const char* action : {"pause", "resume"}) {
    double slowest_answer = 0;
    double slowest_stored = 0;
    int stored = 0;
    for (const std::string& id : ids) {
      const auto start = Clock::now();
      const auto answer = browser_request(port, "POST", "/api/downloads/" + id + "/" + action);
      slowest_answer = std::max(slowest_answer, seconds_since(start));
      if (answer.body.find("\"success\":true") == std::string::npos) {
        std::cout << action << " of " << id << " answered " << answer.status << " "
                  << answer.body.substr(0, 200) << "\n";
        continue;
      }
      const bool pausing = std::string_view(action) == "pause";
      while (seconds_since(start) < 30) {
        const std::string now = status_of(home, id);
        if (pausing ? now == "paused" : now != "paused") {
          ++stored;
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
      slowest_stored = std::max(slowest_stored, seconds_since(start));
    }
    std::cout << "browser route " << action << " of " << ids.size() << ": slowest answer "
              << slowest_answer << " s; " << stored << " stored, the slowest after "
              << slowest_stored << " s\n";
  }
  const auto start = Clock::now();
  const auto listed = browser_request(port, "POST", "/api/downloads");
  std::cout << "browser route downloads list: " << listed.body.size() << " bytes after "
            << seconds_since(start) << " s\n";
}

// Times inside the page, from the next press of a mouse button: when the
// switch `switch_selector` shows its change, when a new toast shows, and
// when the batch dialog is gone (performance.now() milliseconds after the
// press; absent until seen). Read back with page_timings().
void watch_page_after_press(AppProcess& app, const std::string& switch_selector) {
  page_value(app,
             "(() => { const t = window.__benchTimes = {};"
             "const toasts = () => document.querySelectorAll('[data-sonner-toast]').length;"
             "const toastsBefore = toasts();"
             "const sw = " +
                 json(switch_selector).dump() +
                 ";"
                 "const before = document.querySelector(sw)?.getAttribute('aria-checked');"
                 "document.addEventListener('pointerdown', () => { if (t.press === undefined) "
                 "t.press = performance.now(); },"
                 " {capture: true, once: true});"
                 "const seen = () => { if (t.press === undefined) return;"
                 "const now = performance.now() - t.press;"
                 "if (t.switched === undefined && "
                 "document.querySelector(sw)?.getAttribute('aria-checked') !== before) "
                 "t.switched = now;"
                 "if (t.toast === undefined && toasts() > toastsBefore) t.toast = now;"
                 "if (t.closed === undefined && "
                 "!document.querySelector('[data-dialog=\"batch-import\"]')) t.closed = now; };"
                 "new MutationObserver(seen).observe(document.body, "
                 "{childList: true, subtree: true, attributes: true}); return true; })()");
}

json page_timings(AppProcess& app) {
  return page_value(app, "window.__benchTimes ?? {}");
}

// Batch import as a user works it: Ctrl+Shift+I, the links pasted into the
// box (set as a paste sets it, one input event), Review, the review list
// probed to its last entry, "Start immediately" set as wanted with a click,
// then Add. Reported: how long the probes took and how long one click on a
// switch took to show meanwhile, when the store held every row, and when the
// dialog closed, both counted from the click on Add.
void batch_import_through_dialog(AppProcess& app, const TempHome& home,
                                 const ThrottledNginx& server, int from, int to, bool start,
                                 Clock::time_point* clicked_at = nullptr,
                                 bool cycle_styles = false) {
  const int rows_before = stored_with_status(home, "queued") +
                          stored_with_status(home, "downloading") +
                          stored_with_status(home, "paused");
  const auto dialog_open = [&] {
    return page_value(app, "!!document.querySelector('[data-dialog=\"batch-import\"]')") == true;
  };
  ASSERT_TRUE(press_keys(app, "ctrl+shift+i"));
  ASSERT_TRUE(eventually([&] { return element_centre(app, "#batchLinks").has_value(); }, 20s));
  ASSERT_TRUE(click_element(app, "#batchLinks"));
  std::string links;
  for (int i = from; i < to; ++i) links += server.url(i) + "\n";
  const auto pasted = page_value(
      app,
      "(() => { const box = document.querySelector('#batchLinks');"
      "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, " +
          json(links).dump() +
          ");"
          "box.dispatchEvent(new Event('input', {bubbles: true})); return true; })()");
  ASSERT_EQ(pasted, true);
  // Beside the review, five times a second, the round trip in the page of a
  // probe of one more link and of a request the shell answers itself: slow
  // probes with quick shell answers are the engine's, with slow ones the
  // bridge's or the page's.
  page_value(
      app,
      "(() => { const t = window.__benchInvokes = {probe: [], shell: []};"
      "const timed = (list, name, args) => { const start = performance.now();"
      "__VELMORA__.invoke(name, args).finally(() => list.push(performance.now() - start)); };"
      "clearInterval(window.__benchTimer); let odd = false;"
      "window.__benchTimer = setInterval(() => { odd = !odd;"
      "if (odd) timed(t.shell, 'app:name', {});"
      "else timed(t.probe, 'probe_links', {urls: [" +
          json(server.url(9 * to)).dump() + "]}); }, 100); return true; })()");
  const char* cycle = std::getenv("VELMORA_BENCH_STYLE_CYCLE");
  if (cycle_styles && cycle != nullptr) {
    std::vector<std::string> sheets;
    for (std::string_view rest = cycle;;) {
      const auto bar = rest.find("||");
      sheets.emplace_back(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 2);
    }
    // The round trips beside the review, told apart by the sheet shown when
    // each was sent (the shell's object is frozen: its calls are not counted).
    page_value(app,
               "(() => { const sheets = " + json(sheets).dump() +
                   "; const el = document.createElement('style'); document.head.append(el);"
                   "const c = window.__benchCycle = {at: 0, since: performance.now(), per: "
                   "sheets.map(() => ({ms: 0, shell: [], probe: []}))};"
                   "el.textContent = sheets[0]; const t = window.__benchInvokes;"
                   "const timed = (list, name, args) => { const start = performance.now();"
                   "const mine = c.per[c.at][list];"
                   "__VELMORA__.invoke(name, args).finally(() => { const ms = performance.now() - "
                   "start; t[list].push(ms); mine.push(ms); }); };"
                   "clearInterval(window.__benchTimer); let odd = false;"
                   "window.__benchTimer = setInterval(() => { odd = !odd;"
                   "if (odd) timed('shell', 'app:name', {});"
                   "else timed('probe', 'probe_links', {urls: [" +
                   json(server.url(9 * to)).dump() +
                   "]}); }, 100);"
                   "c.timer = setInterval(() => { const now = performance.now();"
                   "c.per[c.at].ms += now - c.since; c.since = now;"
                   "c.at = (c.at + 1) % sheets.length; el.textContent = sheets[c.at]; }, 6000);"
                   "return true; })()");
  }
  ASSERT_TRUE(click_element(app, "[role=dialog] [data-dialog-actions] button:last-child"));
  const auto probing = Clock::now();
  ASSERT_TRUE(
      eventually([&] { return element_centre(app, "[data-batch-list]").has_value(); }, 20s));

  // A click on a switch while the probes run, and back: how soon each shows,
  // timed in the page from the press.
  double slowest_switch_ms = 0;
  for (int click = 0; click < 2; ++click) {
    watch_page_after_press(app, "#batchHideHtml");
    ASSERT_TRUE(click_element(app, "#batchHideHtml"));
    eventually([&] { return page_timings(app).contains("switched"); }, 60s);
    slowest_switch_ms = std::max(slowest_switch_ms, page_timings(app).value("switched", 60000.0));
  }

  // Probes run in order: the last entry answered, all are.
  const std::string last = json(server.url(to - 1)).dump();
  const bool probed = eventually(
      [&] {
        return page_value(app,
                          "(() => { const list = document.querySelector('[data-batch-list]');"
                          "if (list) list.scrollTop = list.scrollHeight;"
                          "const row = document.querySelector('[data-url=' + JSON.stringify(" +
                              last +
                              ") + ']');"
                              "return !!row && !row.querySelector('.animate-spin'); })()") == true;
      },
      600s);
  const double probed_s = seconds_since(probing);
  if (cycle_styles && cycle != nullptr) {
    std::cout << "per style sheet: "
              << page_value(app,
                            "(() => { const c = window.__benchCycle; clearInterval(c.timer);"
                            "c.per[c.at].ms += performance.now() - c.since;"
                            "const at = (list, q) => { const s = [...list].sort((a, b) => a - b);"
                            "return Math.round(s[Math.floor(s.length * q)] ?? -1); };"
                            "return c.per.map((p, i) => ({sheet: i, seconds: Math.round(p.ms / "
                            "100) / 10, probe_median: at(p.probe, 0.5), probe_p90: at(p.probe, "
                            "0.9), shell_median: at(p.shell, 0.5), shell_p90: at(p.shell, 0.9)}));"
                            "})()")
                     .dump()
              << "\n";
  }
  const json invokes = page_value(
      app,
      "(() => { clearInterval(window.__benchTimer); const t = window.__benchInvokes;"
      "const at = (list, q) => { const s = [...list].sort((a, b) => a - b);"
      "return Math.round(s[Math.min(s.length - 1, Math.floor(s.length * q))] ?? -1); };"
      "return {probes: t.probe.length, probe_median: at(t.probe, 0.5), probe_p90: at(t.probe, 0.9),"
      "shell_median: at(t.shell, 0.5), shell_p90: at(t.shell, 0.9)}; })()");
  std::cout << "batch import of " << (to - from) << ": review probed " << (probed ? "" : "NOT ")
            << "to its last entry after " << probed_s << " s; a switch showed a click within "
            << slowest_switch_ms
            << " ms meanwhile (in the page, from the press); round trips in the page: "
            << invokes.dump() << " (ms)\n";

  const bool starting =
      page_value(
          app, "document.querySelector('#batchStartImmediately')?.getAttribute('aria-checked')") ==
      "true";
  if (starting != start) {
    ASSERT_TRUE(click_element(app, "#batchStartImmediately"));
  }
  watch_page_after_press(app, "#batchStartImmediately");
  ASSERT_TRUE(click_element(app, "[role=dialog] [data-dialog-actions] button:last-child"));
  const auto clicked = Clock::now();
  if (clicked_at != nullptr) *clicked_at = clicked;
  double stored_s = -1;
  double closed_s = -1;
  while (seconds_since(clicked) < 1800 && (stored_s < 0 || closed_s < 0)) {
    if (stored_s < 0) {
      const int rows = stored_with_status(home, "queued") +
                       stored_with_status(home, "downloading") + stored_with_status(home, "paused");
      if (rows - rows_before >= to - from) stored_s = seconds_since(clicked);
    }
    if (closed_s < 0 && !dialog_open()) closed_s = seconds_since(clicked);
    std::this_thread::sleep_for(50ms);
  }
  std::cout << "batch import of " << (to - from) << " (start " << (start ? "now" : "later")
            << "): the store held every row after " << stored_s << " s, the dialog closed after "
            << closed_s << " s (from the click on Add; closed minus stored: " << closed_s - stored_s
            << " s); in the page, from the press on Add: the added toast after "
            << page_timings(app).value("toast", -1.0) << " ms, the dialog gone after "
            << page_timings(app).value("closed", -1.0) << " ms\n";
}

// The New download dialog while downloads run: `address` typed into its
// field as fast as X takes keys, then a click on Start as soon as it takes
// clicks, as a person clicks who typed ahead of the window. Reported: when the page took the
// first and the last key and showed the whole address (page clock), how
// long after the last key was sent the field held it, and which address the
// download was added with.
void type_then_start(AppProcess& app, const TempHome& home, const std::string& address) {
  ASSERT_TRUE(press_keys(app, "ctrl+n"));
  ASSERT_TRUE(eventually([&] { return element_centre(app, "#newDownloadUrl").has_value(); }, 60s));
  ASSERT_TRUE(click_element(app, "#newDownloadUrl"));
  // Where Start is, read straight from the page: while the address is empty
  // it is disabled, and a toast of the batch may lie over its corner.
  const std::string start_box_script =
      "(() => { const r = document.querySelector('[data-dialog=\"new-download\"] "
      "[data-dialog-actions] button:last-child')?.getBoundingClientRect();"
      "return r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null; "
      "})()";
  const json start_box = page_value(app, start_box_script);
  const json state = app.state();
  if (!start_box.is_array()) {
    std::cout << "typing: no Start button found\n";
    press_keys(app, "Escape");
    return;
  }
  ASSERT_EQ(page_value(app,
                       "(() => { const t = window.__benchTyping = {keys: 0};"
                       "const field = document.querySelector('#newDownloadUrl');"
                       "field.addEventListener('input', () => { const now = performance.now();"
                       "if (t.first === undefined) t.first = now; t.last = now; t.keys += 1;"
                       "if (field.value === " +
                           json(address).dump() +
                           ") requestAnimationFrame(() => { t.shown = performance.now(); }); });"
                           "return true; })()"),
            true);
  const auto typing = Clock::now();
  // Straight to X: the usual typing step waits for the page to settle first.
  x11_focus(app.state()["xid"].get<std::uint64_t>());
  ASSERT_TRUE(x11_type(address));
  const double sent_s = seconds_since(typing);
  // The first key brings the file's place into the dialog and moves Start,
  // which then takes no click for a second: the click comes once it takes
  // clicks again, at the place it has then.
  const auto held = Clock::now();
  ASSERT_TRUE(wait_takes_clicks(app,
                                "[...document.querySelectorAll('[data-dialog=\"new-download\"] "
                                "[data-dialog-actions] button:last-child')]"));
  const double held_s = seconds_since(held);
  const json start_now = page_value(app, start_box_script);
  ASSERT_TRUE(start_now.is_array());
  x11_click(app.state()["xid"].get<std::uint64_t>(),
            state.value("view_x", 0) + start_now[0].get<int>(),
            state.value("view_y", 0) + start_now[1].get<int>());
  const auto sent = Clock::now();
  const bool shown = eventually(
      [&] { return page_value(app, "window.__benchTyping.shown !== undefined") == true; }, 120s);
  const double shown_s = seconds_since(sent);
  const json times = page_value(app, "window.__benchTyping");
  // The address the click added, read from the store: the whole one or a part of it.
  std::string added;
  eventually(
      [&] {
        SQLite::Database db((home.data_dir() / "downloads.db").string(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        SQLite::Statement query(db, "SELECT url FROM downloads WHERE ? LIKE url || '%'");
        query.bind(1, address);
        if (query.executeStep()) added = query.getColumn(0).getString();
        return !added.empty();
      },
      60s);
  std::cout << "typing " << address.size() << " keys into New download: sent in " << sent_s
            << " s; the page took " << times.value("keys", 0) << " of them, the last "
            << times.value("last", 0.0) - times.value("first", 0.0)
            << " ms after the first, showed the whole address "
            << (shown ? times.value("shown", 0.0) - times.value("first", 0.0) : -1.0)
            << " ms after the first key (page clock), " << shown_s
            << " s after the last was sent; Start added "
            << (added == address ? "the whole address"
                : added.empty()  ? "nothing"
                                 : "only \"" + added + "\"")
            << " (clicked as soon as Start took clicks, " << held_s << " s after the keys)\n";
}

TEST(BenchPageScale, AThousandThrottledDownloadsRunning) {
  std::cout << std::unitbuf;  // each figure as it comes, in a log too
  const int running = running_count();
  TempHome home;
  give_download_folder(home);
  ThrottledNginx server(home.path() / "nginx");
  ASSERT_TRUE(server.started());
  const std::uint16_t port = give_browser_port(home);
  ASSERT_NE(port, 0);
  AppProcess::Options options;
  if (const char* other = std::getenv("VELMORA_BENCH_PROGRAM")) options.executable = other;
  AppProcess app(home, options);
  ASSERT_TRUE(wait_main_view(app)) << app.errors();
  if (const char* style = std::getenv("VELMORA_BENCH_PAGE_STYLE")) {
    ASSERT_EQ(
        page_value(app, "(() => { const s = document.createElement('style'); s.textContent = " +
                            json(style).dump() + "; document.head.append(s); return true; })()"),
        true);
  }
  const char* key_trace = std::getenv("VELMORA_BENCH_KEY_TRACE");
  if (key_trace != nullptr) {
    std::ifstream in(key_trace);
    const std::string script((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(app.eval(script).value("value", false), true) << key_trace;
  }
  long peak_threads = 0;
  const auto sample_threads = [&] { peak_threads = std::max(peak_threads, threads_of(app.pid())); };

  const auto settings = app.eval(
      "const s = await __VELMORA__.invoke('get_settings');"
      "s.max_concurrent_downloads = 2000; s.default_segments = 4;"
      "await __VELMORA__.invoke('update_settings', {settings: s}); return true;");
  ASSERT_EQ(settings.value("value", false), true) << settings.dump();

  auto start = Clock::now();
  Clock::time_point added;
  batch_import_through_dialog(app, home, server, 0, running, true, &added);
  // Read from the store, as the page would be loaded by asking it.
  int downloading = 0;
  while (seconds_since(added) < 300 &&
         (downloading = stored_with_status(home, "downloading")) < running) {
    sample_threads();
    std::this_thread::sleep_for(200ms);
  }
  std::cout << downloading << " downloading " << seconds_since(added)
            << " s after the click on Add (" << seconds_since(start)
            << " s after the dialog opened)\n";
  // The engine's own timing of the same starts, from its log.
  const std::string logged = app.output() + app.errors();
  for (auto at = logged.find("Started a batch"); at != std::string::npos;
       at = logged.find("Started a batch", at + 1)) {
    std::cout << "the program logged: " << logged.substr(at, logged.find('\n', at) - at) << "\n";
  }
  // VELMORA_BENCH_STARTS_ONLY ends the run here: the starts' figure alone.
  if (std::getenv("VELMORA_BENCH_STARTS_ONLY") != nullptr) return;
  std::this_thread::sleep_for(10s);
  auto [slowest, median] = answers_over(app, 20s);
  sample_threads();
  std::cout << "page answers while running: slowest " << slowest << " ms, median " << median
            << " ms\n";
  if (!keys_and_review_only()) {
    type_then_start(app, home, server.url(4 * running) + "?typed-by-hand");
    std::this_thread::sleep_for(5s);
  }

  // The first row, then 99 Shift+Down: the selection grows to a hundred rows.
  ASSERT_TRUE(click_element(app, "[data-download-item] [data-row-header]"));
  const auto shown_selected = [&] {
    const auto text =
        page_value(app, "document.querySelector('[data-selected-count]')?.textContent ?? ''");
    return text.is_string() ? std::atoi(text.get<std::string>().c_str()) : 0;
  };
  // The click focuses the first row (and opens it); Space selects it. A key
  // pressed at once was seen to reach the page before the click, with a
  // thousand running: as a person would, the bench waits to see the row
  // focused, then selected.
  ASSERT_TRUE(eventually(
      [&] {
        return page_value(app,
                          "document.querySelector('[data-download-item]')"
                          "?.hasAttribute('data-focused') ?? false") == true;
      },
      30s));
  ASSERT_TRUE(press_keys(app, "space"));
  ASSERT_TRUE(eventually([&] { return shown_selected() == 1; }, 30s));
  if (key_trace != nullptr) page_value(app, "window.__keyTrace.start()");
  start = Clock::now();
  for (int i = 1; i < selected; ++i) ASSERT_TRUE(press_keys(app, "shift+Down"));
  const double sent_s = seconds_since(start);
  // Taken: when the shown count last grew, once it stops growing for 20 s.
  int taken = 0;
  double taken_s = 0;
  while (seconds_since(start) < 180 && taken < selected &&
         (taken == 0 || seconds_since(start) - taken_s < 20)) {
    const int now_selected = shown_selected();
    if (now_selected > taken) {
      taken = now_selected;
      taken_s = seconds_since(start);
    }
    std::this_thread::sleep_for(100ms);
  }
  std::cout << "99 Shift+Down sent in " << sent_s << " s; " << taken
            << " rows selected, the last after " << taken_s << " s\n";
  if (key_trace != nullptr)
    std::cout << "in the page: " << page_value(app, "window.__keyTrace.report()").dump() << "\n";
  if (const char* only = std::getenv("VELMORA_BENCH_KEYS_ONLY");
      only && std::string_view(only) == "1")
    return;

  const int paused_before = stored_with_status(home, "paused");
  ASSERT_TRUE(click_element(app, "[data-bulk=\"pause\"]"));
  start = Clock::now();
  double first_paused_s = -1;
  int paused = 0;
  while (seconds_since(start) < 120) {
    paused = stored_with_status(home, "paused") - paused_before;
    if (paused > 0 && first_paused_s < 0) first_paused_s = seconds_since(start);
    if (paused >= taken) break;
    std::this_thread::sleep_for(50ms);
  }
  sample_threads();
  std::cout << paused << " of " << taken << " stored paused; first after " << first_paused_s
            << " s, last after " << seconds_since(start) << " s\n";

  start = Clock::now();
  batch_import_through_dialog(app, home, server, running, 2 * running, false, nullptr, true);
  const double answered_s = seconds_since(start);
  const auto listed = [&] {
    const auto n = page_value(app,
                              "JSON.parse(localStorage.getItem('velmora-downloads') ?? "
                              "'null')?.state?.downloads?.length ?? 0");
    return n.is_number() ? n.get<int>() : 0;
  };
  int in_page = 0;
  while (seconds_since(start) < 120 && (in_page = listed()) < 2 * running)
    std::this_thread::sleep_for(200ms);
  std::cout << "second batch of " << running << ": through the dialog in " << answered_s
            << " s; page lists " << in_page << " after " << seconds_since(start) << " s\n";
  if (keys_and_review_only()) return;
  std::tie(slowest, median) = answers_over(app, 20s);
  sample_threads();
  std::cout << "page answers after: slowest " << slowest << " ms, median " << median << " ms\n";

  time_browser_controls(home, port, ids_with_status(home, "downloading", 10));

  // The page's own list (as it stores it) against the engine's, status by status.
  std::this_thread::sleep_for(5s);
  const auto differ = app.eval(
      "const mine = new Map(JSON.parse(localStorage.getItem('velmora-downloads')).state.downloads"
      ".map(([id, d]) => [id, d.status]));"
      "const theirs = await __VELMORA__.invoke('get_downloads');"
      "const wrong = theirs.filter((d) => mine.get(d.id) !== d.status)"
      ".map((d) => d.id + ' ' + mine.get(d.id) + '/' + d.status);"
      "return {engine: theirs.length, page: mine.size, differ: wrong.length, some: wrong.slice(0, "
      "5)};");
  std::cout << "page list against the engine's: " << differ.dump() << "\n"
            << "peak threads: " << peak_threads << "\n"
            << "lags the program logged: " << occurrences(app.errors(), "Event receiver lagged")
            << " at the forwarder to the page, "
            << occurrences(app.errors(), "Queue advance listener lagged")
            << " at the queue advance\n"
            << "engine counts: " << engine_counts(app).dump() << "\n";
}

}  // namespace
}  // namespace velmora::testkit
