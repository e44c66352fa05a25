#pragma once

// How far the browser server's connections may reach into the process's
// descriptors. The rest of the program needs some at any moment: the web
// engine receives each painted frame of the window with a descriptor, and a
// frame that arrives while none is free is dropped without a word; the web
// process then waits for its acknowledgment for good and the window never
// paints again.

#include <sys/resource.h>

namespace velmora {

// The descriptor number at which the listener stops taking connections
// from its backlog, for a soft limit of `soft_limit`: a quarter of the
// limit stays with the rest of the program, and never less than 256 while
// that leaves the server half.
int descriptor_ceiling(rlim_t soft_limit);

// The same for the process's soft limit now (it may have been raised, or
// lowered from outside, since the server started).
int descriptor_ceiling();

}  // namespace velmora
