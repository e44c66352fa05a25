// The program's window and its page bridge under a real display.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/shared_program.hpp"
#include "tests/display/x11_window.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Rejection text of a page invoke, or "resolved: <value>".
std::string outcome_of(AppProcess& app, const std::string& call) {
  // The page catches the rejection itself, so both outcomes come back as a plain string.
  // JSON.stringify keeps the type visible: the string 1.0.0 reads resolved: "1.0.0" with its
  // quotes, null reads resolved: null.
  const auto answer = app.eval("try { const v = await " + call +
                               "; return 'resolved: ' + JSON.stringify(v); }"
                               " catch (e) { return e.message; }");
  // The fallback text matches no expected outcome, so an answer without a value fails the
  // comparison and shows why.
  return answer.value("value", std::string("(no answer)"));
}

TEST(WindowDisplay, MapsCentredWithTitleSizeAndMinimumSize) {
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  // Polled apart from readiness, because the X queries below need a window that is really mapped.
  ASSERT_TRUE(eventually([&] { return app.state().value("mapped", false); }, 10s));
  const auto state = app.state();
  ASSERT_TRUE(state["xid"].is_number());

  const auto facts = query_x11_window(state["xid"].get<std::uint64_t>());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->title, "Velmora Downloader");
  EXPECT_EQ(facts->min_width, 900);
  EXPECT_EQ(facts->min_height, 600);
  // A width of 1200 on a 1280 screen leaves 80, so centring puts x at 40. The height fills the
  // screen, so only x can show the centring.
  EXPECT_EQ(facts->width, 1200);
  EXPECT_EQ(facts->height, 800);
  // Centred on the 1280x800 screen of the test display.
  EXPECT_EQ(facts->x, 40);
  EXPECT_EQ(state["uri"], "velmora://app/index.html");

  // Once the page has drawn its layout and the menu bar is up.
  ASSERT_TRUE(eventually(
      [&] {
        // The window is 800 high, so an inner height below 800 means that something above or below
        // the page, the menu bar here, has taken its room.
        return app.eval("return window.innerHeight < 800 && !!document.querySelector('main');")
            .value("value", false);
      },
      20s));
  const auto shot = screenshot_dir() / "window-first-start.png";
  // A picture from an earlier run would otherwise satisfy the size check below.
  std::filesystem::remove(shot);
  EXPECT_TRUE(eventually([&] { return app.snapshot(shot).value("ok", false); }, 10s));
  // Rules out an empty or nearly empty file; it says nothing about what the picture shows.
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST(WindowDisplay, ComesBackAtTheSizeAndPlaceItWasLeft) {
  TempHome home;
  {
    // The inner scope ends the first program's object before the second starts on the same home.
    AppProcess first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.errors();
    ASSERT_TRUE(eventually([&] { return first.state().value("mapped", false); }, 10s));
    const auto xid = first.state()["xid"].get<std::uint64_t>();
    // The first start gives 1200x800 at x 40, so 1280 and x 0 tell a restored window from a
    // default one. The height is 800 in both cases and proves little.
    ASSERT_TRUE(move_resize_x11_window(xid, 0, 0, 1280, 800));
    // The move call returns before the program need have handled its new size, so the test waits
    // until the server reports it.
    ASSERT_TRUE(eventually(
        [&] {
          const auto facts = query_x11_window(xid);
          return facts && facts->width == 1280 && facts->x == 0;
        },
        10s));
    // The invoke is not awaited: the eval returns at once instead of waiting on a reply from a
    // program that is exiting.
    first.eval("__VELMORA__.invoke('process:exit', {code: 0}); return true;");
    ASSERT_EQ(first.wait_exit(10s), 0) << first.errors();
  }
  AppProcess second(home, {});
  ASSERT_TRUE(second.wait_ready()) << second.errors();
  ASSERT_TRUE(eventually([&] { return second.state().value("mapped", false); }, 10s));
  // Read once, without polling: the window has to be in its saved place as soon as it is mapped.
  const auto facts = query_x11_window(second.state()["xid"].get<std::uint64_t>());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 1280);
  EXPECT_EQ(facts->height, 800);
  EXPECT_EQ(facts->x, 0);
  EXPECT_EQ(facts->y, 0);
  // The minimum stays whatever the saved size.
  EXPECT_EQ(facts->min_width, 900);
  EXPECT_EQ(facts->min_height, 600);
}

// Left partly off the screen (a larger screen then, or another monitor's
// place): the next start opens the window whole on the screen, the header's
// end buttons and the rows' menus in reach.
TEST(WindowDisplay, ASavedPlacePartlyOffTheScreenOpensWholeOnIt) {
  // The saved file's text, then the place and size the window must open with.
  struct Case {
    const char* name;
    const char* saved;
    int x, y, width, height;
  };
  // First case: 380 + 1100 = 1480 passes the right edge at 1280, so x becomes 1280 - 1100 = 180;
  // 250 + 700 = 950 passes 800, so y becomes 100. The size is kept because it fits. Second case:
  // 1500x900 cannot fit, so it shrinks to 1280x800, which leaves only the corner 0, 0.
  const Case cases[] = {
      {"past the right and bottom edges",
       R"({"x": 380, "y": 250, "width": 1100, "height": 700, "maximized": false})", 180, 100, 1100,
       700},
      {"larger than the screen, not at its corner",
       R"({"x": 90, "y": 50, "width": 1500, "height": 900, "maximized": false})", 0, 0, 1280, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // An ofstream does not create missing directories.
    std::filesystem::create_directories(home.data_dir());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts and reads it.
    std::ofstream(home.data_dir() / "window.json") << c.saved;
    AppProcess app(home, {});
    ASSERT_TRUE(app.wait_ready()) << app.errors();
    ASSERT_TRUE(eventually([&] { return app.state().value("mapped", false); }, 10s));
    const auto xid = app.state()["xid"].get<std::uint64_t>();
    // Declared outside the lambda so that the checks below use the very reading that ended the
    // wait.
    std::optional<X11WindowFacts> facts;
    ASSERT_TRUE(eventually(
        [&] {
          facts = query_x11_window(xid);
          return facts && facts->width == c.width && facts->height == c.height;
        },
        10s));
    EXPECT_EQ(facts->x, c.x);
    EXPECT_EQ(facts->y, c.y);
    // Measures against the server's real screen size, so it holds independently of the numbers in
    // the table.
    EXPECT_TRUE(x11_window_on_screen(*facts));
  }
}

// The bridge's cases only talk to a running page: one program for them.
class BridgeDisplay : public SharedProgramTest {};

TEST_F(BridgeDisplay, RequestsAreAnsweredOrRefusedWithTheShellsTexts) {
  // The same program serves the other cases of this fixture, so a case must leave its page able to
  // answer.
  AppProcess& app = shared_app();
  struct Case {
    std::string call;
    std::string expected;
  };
  // The cases cover an unknown command, commands the ACL refuses, one that is not supported, calls
  // that resolve, and calls whose command exists but whose argument is out of scope. Texts are
  // compared whole, so a changed word fails.
  const Case cases[] = {
      {"__VELMORA__.invoke('no_such_command', {})", "Command no_such_command not found"},
      {"__VELMORA__.invoke('window:set_title', {title: 'x'})",
       "Command window:set_title not allowed by ACL"},
      {"__VELMORA__.invoke('window:create')", "Command window:create not allowed by ACL"},
      {"__VELMORA__.invoke('tray:new', {})", "Command tray:new not supported"},
      {"__VELMORA__.invoke('app:version')", "resolved: \"1.0.0\""},
      {"__VELMORA__.invoke('app:name')", "resolved: \"Velmora Downloader\""},
      {"__VELMORA__.invoke('notification:is_permission_granted')", "resolved: true"},
      {"__VELMORA__.invoke('window:set_badge_count', {count: 3})", "resolved: null"},
      {"__VELMORA__.invoke('fs:read_text_file', {path: '/etc/hostname'})",
       "forbidden path: /etc/hostname"},
      {"__VELMORA__.invoke('opener:open_url', {url: 'file:///etc/passwd'})",
       "Scoped command argument at position 0 was found, but failed regex validation "
       "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(outcome_of(app, c.call), c.expected);
  }
}

TEST_F(BridgeDisplay, OtherOriginsNeverLoadAndTheBridgeStaysOurs) {
  TestServer server;
  // The page really exists on the server, so a load that got through would show up in its
  // requests.
  server.serve("/page.html", {.body = Body::text("<p>remote</p>")});
  AppProcess& app = shared_app();
  const std::string remote = server.url("/page.html");
  // Three ways out are tried in turn: navigating the page itself, a frame inside it, and a new
  // window.
  app.eval("location.href = '" + remote + "'; return true;");
  app.eval("const f = document.createElement('iframe'); f.src = '" + remote +
           "'; document.body.appendChild(f); return true;");
  app.eval("window.open('" + remote + "'); return true;");
  // Something that must not happen cannot be polled for, so the test gives a stray load a fixed
  // time to reach the server.
  watch_quietly(1500ms);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(app.state()["uri"], "velmora://app/index.html");
  // An answer here shows that the page still has its working bridge after the attempts.
  EXPECT_EQ(outcome_of(app, "__VELMORA__.invoke('app:version')"), "resolved: \"1.0.0\"");
}

TEST_F(BridgeDisplay, EventsFromFourThreadsArriveInPerThreadOrder) {
  AppProcess& app = shared_app();
  // The array hangs on window so that later evals can reach it. listen is awaited, so the listener
  // is in place before the burst starts.
  app.eval(
      "window.__got = []; await __VELMORA__.listen('test-burst', p => window.__got.push(p));"
      "return true;");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(app.request({{"op", "burst"}, {"event", "test-burst"}, {"threads", 4}, {"count", 250}})
                .value("ok", false),
            true);
  // 4 threads with 250 events each make 1000. The wait accepts more, so that duplicates end it too
  // and the exact count below reports them.
  ASSERT_TRUE(eventually(
      [&] { return app.eval("return window.__got.length;").value("value", 0) >= 1000; }, 20s));
  const auto took = std::chrono::steady_clock::now() - started;
  const auto got = app.eval("return window.__got;")["value"];
  ASSERT_EQ(got.size(), 1000u);
  // The next sequence number due from each thread. Threads may interleave freely: 0/0, 1/0, 0/1
  // (thread/seq) passes, while 0/0, 0/2 fails.
  int next[4] = {0, 0, 0, 0};
  for (const auto& event : got) {
    const int thread = event["thread"];
    EXPECT_EQ(event["seq"].get<int>(), next[thread]) << "thread " << thread;
    // Continues from the number received, not the one expected, so a single gap is reported once:
    // 0, 1, 3, 4 fails only at 3.
    next[thread] = event["seq"].get<int>() + 1;
  }
  // The time is only recorded, with no limit set on it; it includes the polling above.
  RecordProperty(
      "burst_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace velmora::testkit
