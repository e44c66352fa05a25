#pragma once

// A small org.freedesktop.Notifications server on the test's session bus,
// served from a thread of its own: it answers as a daemon that reads body
// markup and records every Notify call. Gone (its name released) when
// destroyed.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testkit {

struct RecordedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  // String hints by their text; other hints in GVariant's printed form.
  std::map<std::string, std::string> hints;
};

class NotificationServerStub {
 public:
  NotificationServerStub();
  ~NotificationServerStub();
  NotificationServerStub(const NotificationServerStub&) = delete;
  NotificationServerStub& operator=(const NotificationServerStub&) = delete;

  // True once the bus name is ours.
  bool wait_owned();

  std::vector<RecordedNotification> notifications() const;
  // True once `count` notifications have arrived within `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
