#pragma once

// A small org.kde.StatusNotifierWatcher on the test's session bus, with or
// without a host registered, served from a thread of its own. It keeps the
// items that register, so a test can reach a tray icon as a panel does.
// Gone (its name released) when destroyed.

#include <memory>
#include <string>
#include <vector>

namespace velmora::testkit {

// A tray icon as its program registered it: the bus name that called and
// the object path of its org.kde.StatusNotifierItem.
struct StatusNotifierItemAddress {
  std::string bus_name;
  std::string object_path;
};

class StatusNotifierWatcherStub {
 public:
  explicit StatusNotifierWatcherStub(bool host_registered);
  ~StatusNotifierWatcherStub();
  StatusNotifierWatcherStub(const StatusNotifierWatcherStub&) = delete;
  StatusNotifierWatcherStub& operator=(const StatusNotifierWatcherStub&) = delete;

  // True once the bus name is ours.
  bool wait_owned();

  // A panel that starts late: the host registers and the watcher says so.
  void register_host();

  // How often a program asked whether a host is registered.
  int host_questions() const;

  // Every item registered so far, oldest first.
  std::vector<StatusNotifierItemAddress> items() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
