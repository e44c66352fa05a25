#pragma once

// A quit the user asked for ends within a bound, whatever the shutdown of
// GTK or WebKit runs into: a clipboard manager that does not answer, one
// main-loop dispatch that takes long on a starved machine. The process ends
// with _exit anyway (the engine's start-up repair covers running rows, and
// WebKit's network process writes the page's storage when it loses us), so
// ending it a little early loses nothing that the normal end keeps.

#include <chrono>

namespace velmora {

// Ends the process with `code` once `bound` has passed, unless it has ended
// (or replaced its image) before. Call once, when the quit begins.
void end_process_after(std::chrono::milliseconds bound, int code);

}  // namespace velmora
