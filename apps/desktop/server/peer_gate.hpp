#pragma once

// Lets in only connections whose peer runs as the program's own user. Any
// local user can reach a loopback port; the downloads, their addresses and
// the controls are this user's alone.

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class PeerGate {
 public:
  // `before_lookup` (tests only) runs just before the kernel is asked who
  // owns a peer's socket: a test holds it back until its peer has gone.
  explicit PeerGate(uid_t own_uid, std::function<void()> before_lookup = {});

  // True when the peer of the connected socket `fd` is our own user.
  // Otherwise the caller closes the connection without reading from it;
  // each foreign uid and each reason for not knowing is logged once.
  bool admit(int fd);
  // The same for a burst of connections, judged together: with netlink
  // refused, the /proc tables are read once for all of them.
  std::vector<bool> admit_all(const std::vector<int>& fds);

 private:
  void refuse_once(std::set<std::string>& seen, const std::string& key, const std::string& line);

  const uid_t own_uid_;
  const std::function<void()> before_lookup_;
  std::mutex mutex_;
  std::set<std::string> logged_uids_;
  std::set<std::string> logged_failures_;
};

}  // namespace velmora
