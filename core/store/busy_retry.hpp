#pragma once

// A database still busy after the busy timeout is a moment of contention (a
// slow disk under many writers), not a broken store. The reads and writes a
// running download depends on try again, with a growing pause, for up to
// `busy_patience`; only then, or on any other error (a full disk, a
// read-only or damaged file), do they report the failure.

#include <algorithm>
#include <chrono>
#include <thread>

#include "types/core_error.hpp"

namespace velmora {

inline constexpr std::chrono::seconds busy_patience{120};

// SQLITE_BUSY and SQLITE_LOCKED as the store reports them, and a pool that
// had no connection free in time.
bool is_busy_error(const CoreError& error);

template <typename Operation>
auto retry_while_busy(Operation&& operation) -> decltype(operation()) {
  const auto deadline = std::chrono::steady_clock::now() + busy_patience;
  std::chrono::milliseconds pause{5};
  for (;;) {
    auto result = operation();
    if (result || !is_busy_error(result.error()) ||
        std::chrono::steady_clock::now() + pause > deadline) {
      return result;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{500});
  }
}

}  // namespace velmora
