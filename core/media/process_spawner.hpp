#pragma once

// Starting an outside program and waiting for it. The remux is the only
// user; it runs ffmpeg through this seam so a test can see the exact
// argument vector or run without any ffmpeg at all.
//
// The program is started without a shell: its name is looked up in the
// directories of PATH (like a command without a directory) and the
// arguments are handed over one by one, so no text in them is ever
// interpreted. Its standard input, output and error are the null device.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "types/result.hpp"

namespace velmora {

struct ProcessExit {
  // The exit code of a normal exit; nullopt when a signal ended it.
  std::optional<int> code;
};

class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // Runs `argv[0]` with `argv` and waits for it to end. The error text is
  // the system's description of why it could not be started or awaited.
  virtual Result<ProcessExit, std::string> run(const std::vector<std::string>& argv) const = 0;
};

// posix_spawnp with an argument vector; the calling thread blocks in
// waitpid. Dropping the waiter never kills the child.
std::shared_ptr<ProcessSpawner> system_process_spawner();

}  // namespace velmora
