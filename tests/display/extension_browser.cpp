/*
 * Runs a browser with the extension through a separate Node driver, exchanging one JSON object per
 * line over two pipes. The constructor makes a scratch folder and spawns the driver, and launch
 * tells it which browser, extension build, download folder and profile to use. The eval methods go
 * through value, which unwraps the answer that call brings back. Requests carry no number, so an
 * answer belongs to a request by its order alone.
 */
#include "tests/display/extension_browser.hpp"
#include "tests/display/slowdown.hpp"
#include "tests/support/build_locations.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

extern char** environ;

namespace velmora::testkit {
namespace {

using nlohmann::json;

// Sets `api` to the extension API object of either browser before the
// expression runs.
std::string with_api(const std::string& expression) {
  // The expression sits inside parentheses after return, so it has to be a single expression, not
  // statements; the async wrapper lets it use await.
  return "(async () => { const api = globalThis.browser ?? globalThis.chrome; return (" +
         expression + "); })()";
}

// A pipe may take only part of the text, so the loop goes on from the first unsent byte.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ExtensionBrowser::ExtensionBrowser(std::string browser) : browser_(std::move(browser)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ext-XXXXXX").string();
  // mkdtemp overwrites the X's in place, which is why the pattern is a mutable string.
  work_ = ::mkdtemp(pattern.data());
  downloads_ = work_ / "downloads";
  std::filesystem::create_directories(downloads_);
  std::filesystem::create_directories(work_ / "profile");

  int in[2];
  int out[2];
  // Close-on-exec keeps the driver from inheriting our ends: holding the write end of its own
  // input, it would never see that input close. The dup2 copies below don't carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  const std::string node = build::node();
  const std::string driver = build::extension_driver();
  std::vector<std::string> arg_texts{node, driver};
  std::vector<char*> argv;
  // These pointers reach into arg_texts, which must stay unchanged until the spawn.
  for (auto& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string log_path = (work_ / "driver.log").string();
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own process group: the browsers it starts go with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid the group id, so the destructor can signal the whole group with
  // -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  if (posix_spawn(&pid_, node.c_str(), &actions, &attributes, argv.data(), environ) != 0) {
    // A pid of -1 makes call refuse at once and the destructor skip the shutdown.
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_driver_ = in[1];
  from_driver_ = out[0];
}

ExtensionBrowser::~ExtensionBrowser() {
  if (pid_ > 0) {
    call({{"op", "close"}}, generous(std::chrono::seconds(30)));
    ::close(to_driver_);
    // The driver ends once its input closes; a stuck one goes with its
    // browsers.
    bool ended = false;
    // Up to 200 waits of 50 ms, about 10 seconds, before the kill.
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) ::usleep(50'000);
    }
    if (!ended) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (from_driver_ >= 0) ::close(from_driver_);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(work_, ignored);
}

json ExtensionBrowser::launch(const std::string& locale) {
  json command = {
      {"op", "launch"},
      {"browser", browser_},
      {"extension", (std::filesystem::path(build::extension_out()) / browser_).string()},
      {"downloads", downloads_.string()},
      {"profile", (work_ / "profile").string()}};
  if (!locale.empty()) command["locale"] = locale;
  return call(command, generous(std::chrono::seconds(180)));
}

json ExtensionBrowser::call(json command, std::chrono::milliseconds limit) {
  // dump escapes line breaks inside strings, so the added one is the request's only newline.
  if (pid_ <= 0 || !write_all(to_driver_, command.dump() + "\n")) {
    return {{"ok", false}, {"error", "the driver is not running"}};
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffer_.substr(0, newline);
      // Bytes after the newline stay in buffer_ for the next call.
      buffer_.erase(0, newline + 1);
      auto answer = json::parse(line, nullptr, false);
      if (answer.is_discarded()) return {{"ok", false}, {"error", "unreadable answer: " + line}};
      return answer;
    }
    // Recomputed on each pass, so partial output can't stretch the limit: with 30 s allowed and a
    // chunk at 12 s, the next poll waits at most 18 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {{"ok", false}, {"error", "no answer to " + command.dump()}};
    pollfd ready{from_driver_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(from_driver_, chunk, sizeof(chunk));
    if (n <= 0) return {{"ok", false}, {"error", "the driver ended"}};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Null can mean a failure or an answer without a value; last_error_ is empty only after success.
json ExtensionBrowser::value(json command) {
  const auto answer = call(std::move(command));
  if (answer.value("ok", false)) {
    last_error_.clear();
    return answer.contains("value") ? answer["value"] : json(nullptr);
  }
  last_error_ = answer.value("error", std::string("?"));
  return nullptr;
}

json ExtensionBrowser::extension_eval(const std::string& expression) {
  return value({{"op", "extEval"}, {"expression", with_api(expression)}});
}

json ExtensionBrowser::page_eval(const std::string& expression) {
  return value({{"op", "pageEval"}, {"expression", expression}});
}

json ExtensionBrowser::popup_eval(const std::string& expression) {
  return value({{"op", "popupEval"}, {"expression", expression}});
}

// The log lies in the scratch folder, so it has to be read before the destructor removes it.
std::string ExtensionBrowser::log() const {
  std::ifstream in(work_ / "driver.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velmora::testkit
