#include "core/runtime/detached_child.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace velmora {

namespace {

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Status<int> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return fail(error);
  // Descriptors above the standard three are ours (sockets, the database,
  // the instance lock) and must not live on in the child.
  if (const int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(error);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail(spawned);
  std::thread(reap, pid).detach();
  return Unit{};
}

}  // namespace velmora
