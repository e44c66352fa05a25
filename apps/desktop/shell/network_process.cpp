/*
 * Finds this process's WebKit network processes through /proc and waits for them to end. The
 * listing and the ended check both build on one reader of a process's stat line, so they apply the
 * same test of name and parent. The wait lists the processes once, then polls that list until it
 * is empty or the time is up; a process started meanwhile is not waited for.
 */
#include "apps/desktop/shell/network_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace velmora {
namespace {

// The kernel keeps the first 15 bytes of the program name.
constexpr std::string_view network_process_name = "WebKitNetworkPr";

struct ProcessStat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
};

// /proc/<pid>/stat: "pid (name) state ppid …"; the name may hold spaces and
// parentheses, so it runs to the last ')'.
std::optional<ProcessStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  // For "42 (ab) S 7", `close` is 6: the state sits at 8 and the parent's number starts at 10,
  // hence close + 4.
  if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
    return std::nullopt;
  }
  ProcessStat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  stat.state = line[close + 2];
  try {
    stat.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
  } catch (...) {
    return std::nullopt;
  }
  return stat;
}

}  // namespace

std::vector<pid_t> web_network_processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    // A process may go between the listing and this read; it then has no stat and is skipped.
    const auto stat = read_stat(pid);
    if (stat && stat->parent == self && stat->name == network_process_name) found.push_back(pid);
  }
  return found;
}

bool process_ended(pid_t pid) {
  const auto stat = read_stat(pid);
  // A pid taken again by something else counts as ended too.
  return !stat || stat->state == 'Z' || stat->state == 'X' || stat->parent != ::getpid() ||
         stat->name != network_process_name;
}

std::size_t wait_for_earlier_network_processes(std::chrono::milliseconds bound) {
  std::vector<pid_t> running = web_network_processes();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The list is checked before the clock, so a zero bound still gets one pass; with 25 ms the
  // passes come near 0, 10, 20 and 30.
  while (true) {
    std::erase_if(running, [](pid_t pid) {
      if (!process_ended(pid)) return false;
      ::waitpid(pid, nullptr, WNOHANG);
      return true;
    });
    if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace velmora
