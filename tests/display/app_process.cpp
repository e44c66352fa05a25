#include "tests/display/app_process.hpp"

#include "tests/display/browser_port.hpp"
#include "tests/display/x11_input.hpp"
#include "tests/support/build_locations.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace velmora::testkit {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A request's answer takes milliseconds; the longest, a page script that
// waits for the page, seconds.
constexpr std::chrono::seconds answer_limit{120};
// Two animation frames take milliseconds; a starved machine may hold one
// back for seconds.
constexpr std::chrono::seconds frame_limit{20};

std::string seconds_text(std::chrono::milliseconds span) {
  return std::to_string(span.count() / 1000) + " s";
}

// The name and parent of a process, from /proc/<pid>/stat: "12 (name) S 1 ...".
bool read_stat(pid_t pid, std::string& name, pid_t& parent) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  return static_cast<bool>(rest >> state >> parent);
}

// `pid` and every process below it, parents first.
std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> all;  // (pid, parent)
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string text = entry.path().filename().string();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    pid_t parent = 0;
    if (read_stat(std::stoi(text), name, parent)) all.emplace_back(std::stoi(text), parent);
  }
  std::vector<pid_t> tree{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [child, parent] : all) {
      if (parent == tree[i]) tree.push_back(child);
    }
  }
  return tree;
}

std::string descriptor_limit(pid_t pid) {
  std::istringstream limits(read_file("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(14));
    std::string soft;
    fields >> soft;
    return soft;
  }
  return "?";
}

std::string last_lines(const std::string& text, std::size_t count) {
  std::size_t start = text.size();
  if (start > 0 && text[start - 1] == '\n') --start;
  for (std::size_t lines = 0; start > 0 && lines < count; --start) {
    if (text[start - 1] == '\n' && ++lines == count) break;
  }
  return text.substr(start);
}

}  // namespace

std::filesystem::path program_path() {
  return build::program();
}

std::filesystem::path screenshot_dir() {
  const std::filesystem::path dir = build::screenshot_dir();
  std::filesystem::create_directories(dir);
  return dir;
}

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-app-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
  for (const char* dir : {"data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(root_ / dir);
  }
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempHome::data_dir() const {
  return root_ / "data" / "com.velmora.downloader";
}

AppProcess::AppProcess(const TempHome& home, Options options) {
  static int serial = 0;
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
  socket_path_ = home.path() / ("control-" + tag + ".sock");
  out_path_ = home.path() / ("out-" + tag + ".log");
  err_path_ = home.path() / ("err-" + tag + ".log");
  browser_port_ = give_browser_port(home);

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["HOME"] = home.path().string();
  variables["XDG_DATA_HOME"] = (home.path() / "data").string();
  variables["XDG_CONFIG_HOME"] = (home.path() / "config").string();
  variables["XDG_CACHE_HOME"] = (home.path() / "cache").string();
  variables["XDG_RUNTIME_DIR"] = (home.path() / "runtime").string();
  variables["VELMORA_TEST_CONTROL"] = socket_path_.string();
  variables["NO_COLOR"] = "1";
  variables["NO_AT_BRIDGE"] = "1";
  variables["no_proxy"] = "127.0.0.1,localhost";
  for (auto& [name, value] : options.environment) variables[name] = value;

  std::vector<std::string> env_texts;
  for (auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  const std::string executable =
      options.executable.empty() ? program_path().string() : options.executable.string();
  std::vector<std::string> arg_texts{executable};
  for (auto& argument : options.arguments) arg_texts.push_back(argument);
  std::vector<char*> argv;
  for (auto& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

AppProcess::~AppProcess() {
  disconnect();
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool AppProcess::connect(std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (wait_exit(std::chrono::milliseconds(0))) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void AppProcess::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

// With display checks of several builds running at once (a load average
// above 100 on eight cores), starts of the program (GTK, WebKit's
// processes, the page) took over a minute. A start is given at least this
// long, whatever shorter limit a check names: on an idle machine it takes
// seconds, and only a start that fails waits it out. The floor itself is
// not grown: with a large slowdown, the check's own limit grown is the
// longer one, and a start that fails still ends before CTest's time-out.
constexpr std::chrono::milliseconds busy_machine_start{std::chrono::seconds(240)};

// A loaded document is not yet a page that answers: React draws its first
// view in a task of its own, which on a busy machine came after the load
// event (a relaunch that found everything cached), and a key pressed before
// it was lost. Ready is the first view drawn; its shortcuts are put on the
// window right after that drawing.
bool AppProcess::wait_ready(std::chrono::seconds limit) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::max(generous(limit), busy_machine_start);
  if (fd_ < 0 && !connect(deadline)) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    bool timed_out = false;
    const auto answer =
        exchange({{"op", "eval"},
                  {"body",
                   "return !!window.__VELMORA__ && document.readyState === 'complete' &&"
                   " (document.getElementById('root')?.childElementCount ?? 0) > 0;"}},
                 deadline, timed_out);
    if (answer.is_null()) return false;
    if (answer.value("value", false) == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

nlohmann::json AppProcess::request(const nlohmann::json& request) {
  const auto limit = generous(answer_limit);
  bool timed_out = false;
  auto answer = exchange(request, std::chrono::steady_clock::now() + limit, timed_out);
  if (timed_out) {
    ADD_FAILURE() << "The program gave no answer to " << request.dump().substr(0, 200) << " in "
                  << seconds_text(limit) << "\n"
                  << diagnosis();
  }
  return answer;
}

nlohmann::json AppProcess::exchange(const nlohmann::json& request,
                                    std::chrono::steady_clock::time_point deadline,
                                    bool& timed_out) {
  timed_out = false;
  if (fd_ < 0) return nullptr;
  const std::string line = request.dump() + "\n";
  if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return nullptr;
  }
  for (;;) {
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      const std::string answer = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return nlohmann::json::parse(answer, nullptr, false);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A late answer must not be taken for the next request's.
      timed_out = true;
      disconnect();
      return nullptr;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (got <= 0) return nullptr;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

nlohmann::json AppProcess::eval(const std::string& body) {
  return request({{"op", "eval"}, {"body", body}});
}

nlohmann::json AppProcess::snapshot(const std::filesystem::path& png) {
  // Tooltips are windows of their own over ours: the pointer leaves first.
  x11_park_pointer();
  if (!settle()) return {{"ok", false}, {"error", "the window paints no more"}};
  return request({{"op", "snapshot"}, {"path", png.string()}});
}

bool AppProcess::settle() {
  // Finite animations and transitions settle (endless ones are left
  // running), including those that start on the way, then two animation
  // frames: the page's last change is laid out and painted. A page whose
  // frames stop (its web process waits on the window for good) still runs
  // its timers, and says so.
  const auto limit = generous(frame_limit);
  const auto answer =
      eval("const limit = " + std::to_string(limit.count()) +
           ";"
           "const frame = () => new Promise((r) => {"
           "  const late = setTimeout(() => r(false), limit);"
           "  requestAnimationFrame(() => requestAnimationFrame(() => {"
           "    clearTimeout(late); r(true); })); });"
           "const deadline = performance.now() + 5000;"
           "for (;;) {"
           "  if (!(await frame())) return 'no frame';"
           "  const finite = document.getAnimations().filter("
           "    (a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);"
           "  if (finite.length === 0 || performance.now() > deadline) break;"
           "  await Promise.race([Promise.allSettled(finite.map((a) => a.finished)),"
           "    new Promise((r) => setTimeout(r, Math.max(0, deadline - performance.now())))]);"
           "}"
           "return (await frame()) ? 'painted' : 'no frame';");
  if (answer.is_object() && answer.contains("value") && answer["value"] == "painted") return true;
  // No answer at all has been reported by the request.
  if (!answer.is_null()) {
    ADD_FAILURE() << "The window painted no frame in " << seconds_text(limit) << " ("
                  << answer.dump() << ")\n"
                  << diagnosis();
  }
  return false;
}

std::string AppProcess::diagnosis() const {
  std::string text;
  if (pid_ > 0 && !reaped_) {
    for (const pid_t pid : process_tree(pid_)) {
      std::string name;
      pid_t parent = 0;
      if (!read_stat(pid, name, parent)) continue;
      std::error_code ec;
      std::size_t descriptors = 0;
      for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", ec);
           !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
        ++descriptors;
      }
      text += name + " (" + std::to_string(pid) + "): " + std::to_string(descriptors) +
              " descriptors open, limit " + descriptor_limit(pid) + "\n";
    }
  } else {
    text += "The program has ended.\n";
  }
  text += "Its log ends:\n" + last_lines(output(), 15);
  const std::string errors_text = errors();
  if (!errors_text.empty()) text += "Its errors end:\n" + last_lines(errors_text, 15);
  return text;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + generous(limit);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string AppProcess::output() const {
  return read_file(out_path_);
}

std::string AppProcess::errors() const {
  return read_file(err_path_);
}

}  // namespace velmora::testkit
