#pragma once

// A small org.kde.StatusNotifierWatcher on the test's session bus, with or
// without a host registered, served from a thread of its own. Gone (its
// name released) when destroyed.

#include <memory>

namespace velmora::testkit {

class StatusNotifierWatcherStub {
 public:
  explicit StatusNotifierWatcherStub(bool host_registered);
  ~StatusNotifierWatcherStub();
  StatusNotifierWatcherStub(const StatusNotifierWatcherStub&) = delete;
  StatusNotifierWatcherStub& operator=(const StatusNotifierWatcherStub&) = delete;

  // True once the bus name is ours.
  bool wait_owned();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
