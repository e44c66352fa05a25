/*
 * Keeps a list of threads that each carry a done flag, and uses each new spawn to clear out those
 * that have finished.
 */
#include "apps/desktop/server/background_threads.hpp"

namespace velmora {

std::stop_source BackgroundThreads::spawn(std::function<void(std::stop_token)> body) {
  // Threads that have returned; joined (at once) after the lock is released.
  std::list<Entry> finished;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), entries_, it);
    it = next;
  }
  if (before_start_) before_start_();
  auto done = std::make_shared<std::atomic<bool>>(false);
  entries_.push_back({std::jthread([body = std::move(body), done](std::stop_token stop) {
                        body(stop);
                        // Set as the thread's last act, so joining a marked entry hardly waits.
                        done->store(true);
                      }),
                      done});
  return entries_.back().thread.get_stop_source();
}

void BackgroundThreads::stop_all() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(entries_);
  }
  // Asks all threads first, so they wind down side by side while clear() joins them.
  for (auto& entry : all) entry.thread.request_stop();
  all.clear();
}

}  // namespace velmora
