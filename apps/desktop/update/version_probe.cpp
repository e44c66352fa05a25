/*
 * Starts a program with --version, collects its standard output through a pipe and returns the
 * version found there. The read loop runs until end of output, an error or the deadline; then the
 * child is reaped, and its text counts only if it exited with code 0. version_line writes a line
 * in the form this parsing expects.
 */
#include "apps/desktop/update/version_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace velmora {

std::string version_line(std::string_view product_name, std::string_view version) {
  return fmt::format("{} {}\n", product_name, version);
}

Result<std::string, std::string> probe_program_version(const std::filesystem::path& program,
                                                       std::chrono::milliseconds bound) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return fail(fmt::format("Cannot run the new program: {}", std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not inherit close-on-exec, so the child keeps its standard output
  // while the original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string path = program.string();
  char argument[] = "--version";
  char* argv[] = {const_cast<char*>(path.c_str()), argument, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or read would not see end of file after the child exits.
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    return fail(fmt::format("Cannot run the new program: {}", std::strerror(spawned)));
  }

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool timed_out = false;
  while (true) {
    // Worked out anew on each pass, so output arriving in small pieces cannot extend the bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past 64 KiB the output is still read but dropped, so a talkative child does not block on a
    // full pipe.
    if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return fail(std::string("The new program did not answer --version in time"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(std::string("The new program failed to answer --version"));
  }
  // The version is the last word of the first line.
  const std::string line = output.substr(0, output.find('\n'));
  // For "velmora 1.2.0" and a trailing carriage return, end is 12, the final 0, and start is 7,
  // the space, so the 5 characters from 8 are returned: 1.2.0. A line of one word has no start and
  // is taken from its beginning.
  const auto end = line.find_last_not_of(" \t\r");
  if (end == std::string::npos) return fail(std::string("The new program printed no version"));
  const auto start = line.find_last_of(" \t", end);
  return line.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace velmora
