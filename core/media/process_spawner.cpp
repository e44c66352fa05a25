/*
 * Runs an outside program to its end: the argument strings are lent to posix_spawnp as a pointer
 * array, the child is reaped with waitpid, and its status becomes an exit code or nothing. The
 * spawner holds no state, so one shared instance serves all callers.
 */
#include "core/media/process_spawner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velmora {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

class PosixProcessSpawner final : public ProcessSpawner {
 public:
  Result<ProcessExit, std::string> run(const std::vector<std::string>& argv) const override {
    if (argv.empty()) return fail(std::string("empty command"));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from `argv`, so its strings must outlive the spawn call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // The array carries no length; this null pointer marks its end.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
      return fail(errno_text(error));
    }
    // The program must never wait for, or read, our own terminal input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, whereas waitpid below reports through errno.
    if (spawned != 0) return fail(errno_text(spawned));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      // A signal handled by this process can interrupt the wait; the child is still running then,
      // so wait again.
      if (errno != EINTR) return fail(errno_text(errno));
    }
    if (WIFEXITED(status)) return ProcessExit{WEXITSTATUS(status)};
    return ProcessExit{std::nullopt};
  }
};

}  // namespace

std::shared_ptr<ProcessSpawner> system_process_spawner() {
  static const std::shared_ptr<ProcessSpawner> spawner = std::make_shared<PosixProcessSpawner>();
  return spawner;
}

}  // namespace velmora
