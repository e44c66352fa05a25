#pragma once

// The real program, started as a child process under the display that
// tests/display/with-display provides, in a home of its own with a
// browser-integration port of its own, and driven through its test control
// socket (window state, page scripts, event bursts). The child is killed by
// its pid if a test leaves it running.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/display/slowdown.hpp"

namespace velmora::testkit {

// A temporary home (data, config, cache) removed at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path data_dir() const;  // the program's data directory

 private:
  std::filesystem::path root_;
};

class AppProcess {
 public:
  struct Options {
    std::filesystem::path executable{};  // empty: the program of this build
    std::vector<std::string> arguments{};
    std::map<std::string, std::string> environment{};  // added to the home's variables
  };

  AppProcess(const TempHome& home, Options options);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Where the program listens for browser extensions (see browser_port.hpp).
  std::uint16_t browser_port() const { return browser_port_; }

  // Connects to the test control and waits until the page's bridge is up
  // and its first view is drawn (a generous limit: see slowdown.hpp).
  bool wait_ready(std::chrono::seconds limit = std::chrono::seconds(60));
  // One request and its answer; null when the program went away, or when
  // it gave none within two minutes (grown by the run's slowdown): the check
  // then fails, saying what the program's processes hold, and the control
  // connection is dropped.
  nlohmann::json request(const nlohmann::json& request);
  nlohmann::json state() { return request({{"op", "state"}}); }
  // Runs `body` as an async function in the page: {"ok", "value"|"error"}.
  nlohmann::json eval(const std::string& body);
  // Saves the whole window as a PNG once the page's latest changes have
  // reached the screen: {"ok"} or {"ok": false, "error"} (as when the
  // window paints no more).
  nlohmann::json snapshot(const std::filesystem::path& png);
  // Waits until the page's finite animations have ended and its latest
  // change is painted (elements stand where a click will find them). A
  // window that paints no frame for 20 s (grown by the run's slowdown)
  // fails the check, with what the program's processes hold: false.
  bool settle();

  // The exit status once the process ended within `limit`, grown by the
  // run's slowdown: checks of a quit's speed assert the time they measured.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  std::string output() const;  // standard output so far
  std::string errors() const;  // standard error so far

  // Drops the control connection (after a relaunch, connect again).
  void disconnect();

 private:
  bool connect(std::chrono::steady_clock::time_point deadline);
  // The answer, or null when the program went away or gave none by
  // `deadline` (then `timed_out` is set and the connection dropped).
  nlohmann::json exchange(const nlohmann::json& request,
                          std::chrono::steady_clock::time_point deadline, bool& timed_out);
  // The descriptors of the program and of its helper processes (the web
  // engine's), and the last lines it logged: what a stuck window is
  // reported with.
  std::string diagnosis() const;

  std::filesystem::path socket_path_;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  std::uint16_t browser_port_ = 0;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> exit_status_;
  int fd_ = -1;
  std::string buffer_;
};

// The program of this build.
std::filesystem::path program_path();

// Where end-to-end checks keep their screenshots for people to review
// (created on first use).
std::filesystem::path screenshot_dir();

// Runs `body` until it returns true or `limit` (grown by the run's
// slowdown) passes.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + generous(limit);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace velmora::testkit
