#pragma once

// Starting a program that runs on by itself: the opener, a suspend, a
// shutdown, a user's command. Nobody waits for it or reads its outcome.
//
// The program is looked up through PATH and gets each argument as it is
// (no shell in between). It inherits the environment, the working
// directory and the standard input, output and error; every other
// descriptor of this process is closed in the child. Its exit is collected
// by a small thread that waits for that one pid alone, so no zombie stays
// and no other child of the process (the web view's) is ever reaped here.

#include <string>
#include <vector>

#include "types/result.hpp"

namespace velmora {

// Starts argv[0] with `argv`; answers once the child exists. The error is
// the system's number for why it could not be started (ENOENT, EACCES, ...).
Status<int> spawn_detached(const std::vector<std::string>& argv);

}  // namespace velmora
