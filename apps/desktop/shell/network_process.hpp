#pragma once

// WebKit keeps the page's local storage in its network process, a child of
// this process, and writes it to disk there: once its session is closed, and
// again when it loses its connection to us. The quit waits for that process
// to end, so that a start right after it reads what the page wrote last.

#include <sys/types.h>

#include <vector>

namespace velmora {

// This process's children that are WebKit network processes (none before the
// view has loaded anything).
std::vector<pid_t> web_network_processes();

// Whether the process has ended: it is gone, or a zombie not yet reaped.
bool process_ended(pid_t pid);

}  // namespace velmora
