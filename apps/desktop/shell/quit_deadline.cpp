#include "apps/desktop/shell/quit_deadline.hpp"

#include <unistd.h>

#include <string>
#include <thread>

namespace velmora {

void end_process_after(std::chrono::milliseconds bound, int code) {
  std::string note = "The quit overran its " + std::to_string(bound.count()) +
                     " ms; the process ends without waiting further\n";
  std::thread([bound, code, note = std::move(note)] {
    std::this_thread::sleep_for(bound);
    // No stdio: the stuck main thread may hold its lock.
    (void)!::write(STDERR_FILENO, note.data(), note.size());
    _exit(code);
  }).detach();
}

}  // namespace velmora
