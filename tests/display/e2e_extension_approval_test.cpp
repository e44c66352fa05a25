// Nine Firefox installs ask the browser server again and again beside ours,
// for eight waiting places, while a person answers in Settings → Extensions
// as people do: finds our install by its short id, moves the pointer to its
// Allow, and clicks a few seconds later. The list once changed under the
// pointer in those seconds, and the click allowed another install.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/page_input.hpp"
#include "tests/display/queue_browser_helpers.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/support/browser_client.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;
using namespace queue_browser;

const std::string ours = "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162";

ClientHeaders from(const std::string& install) {
  return {{"Origin", install},
          {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:153.0) Gecko/20100101 Firefox/153.0"}};
}

bool allowed(std::uint16_t port, const std::string& install) {
  return browser_request(port, "GET", "/ping", from(install)).status == 200;
}

// Each install asks about once a second, in an order that changes every
// round; ours joins from the third round on, when the others have filled
// the list.
class Crowd {
 public:
  explicit Crowd(std::uint16_t port) : port_(port) {
    for (int n = 0; n < 9; ++n) {
      others_.push_back(fmt::format(
          "moz-extension://{0}{0}{0}{0}{0}{0}{0}{0}-2a6e-4f0b-8c3d-5e6f70819203", n + 1));
    }
    thread_ = std::thread([this] {
      for (int round = 0; !stop_; ++round) {
        std::vector<std::string> askers;
        for (int k = 0; k < 9; ++k) askers.push_back(others_[(k * 4 + round) % 9]);
        if (round >= 2) askers.insert(askers.begin() + (round * 7) % 10, ours);
        for (const auto& install : askers) {
          if (stop_) return;
          browser_request(port_, "GET", "/ping", from(install));
          std::this_thread::sleep_for(100ms);
        }
      }
    });
  }
  ~Crowd() {
    stop_ = true;
    thread_.join();
  }
  const std::vector<std::string>& others() const { return others_; }

 private:
  std::uint16_t port_;
  std::vector<std::string> others_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(E2eBrowserHandOver, APersonsAllowReachesOurInstallWhileNineOthersAskAgainAndAgain) {
  TempHome home;
  AppProcess app(home, {});
  ASSERT_TRUE(app.wait_ready()) << app.errors();
  const std::uint16_t port = app.browser_port();
  ASSERT_TRUE(eventually([&] { return browser_request(port, "GET", "/ping").status == 200; }, 30s));
  Crowd crowd(port);
  ASSERT_TRUE(press_keys(app, "ctrl+comma"));
  ASSERT_TRUE(click_settled(app, "button[data-tab=\"extensions\"]"));
  const std::string allow = "[data-extension-origin=\"" + ours + "\"] button";
  const auto xid = app.state()["xid"].get<std::uint64_t>();

  int attempts = 0;
  std::set<std::string> wrongly_allowed;
  while (attempts < 10 && !allowed(port, ours)) {
    ++attempts;
    settle(app);
    // The person looks for our install's row (reading its short id) ...
    std::optional<std::pair<int, int>> centre;
    if (!eventually([&] { return (centre = element_centre(app, allow)).has_value(); }, 10s)) {
      continue;
    }
    // ... moves the pointer to its Allow, and clicks a few seconds later.
    x11_move(xid, centre->first, centre->second);
    std::this_thread::sleep_for(4s);
    x11_click(xid, centre->first, centre->second);
    eventually([&] { return allowed(port, ours); }, 2s);
    for (const auto& other : crowd.others()) {
      if (allowed(port, other)) wrongly_allowed.insert(other);
    }
    x11_park_pointer();
  }
  std::cout << "Attempts to allow our install: " << attempts
            << ", other installs allowed: " << wrongly_allowed.size() << "\n";
  EXPECT_TRUE(allowed(port, ours)) << attempts << " attempts";
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(wrongly_allowed, std::set<std::string>{});
  EXPECT_TRUE(app.snapshot(screenshot_dir() / "extension-approval-crowd.png").value("ok", false));
}

}  // namespace
}  // namespace velmora::testkit
