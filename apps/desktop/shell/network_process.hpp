#pragma once

// WebKit keeps the page's local storage in its network process, a child of
// this process, and writes it to disk there: once its session is closed, and
// again when it loses its connection to us. The quit waits for that process
// to end, so that a start right after it reads what the page wrote last.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace velmora {

// This process's children that are WebKit network processes (none before the
// view has loaded anything).
std::vector<pid_t> web_network_processes();

// Whether the process has ended: it is gone, or a zombie not yet reaped.
bool process_ended(pid_t pid);

// A relaunch replaces this program's image in the same process, so the
// network process of the image before it is still a child here, and on a
// busy machine may still be writing the page's storage when the new image
// starts: a view made now would read what was there before. Waits, at most
// `bound`, until every such process has ended and reaps it; returns how many
// were still running at the bound (none on a first start).
std::size_t wait_for_earlier_network_processes(std::chrono::milliseconds bound);

}  // namespace velmora
