#pragma once

// Plain TCP peers of a loopback server that connect, optionally send a few
// bytes, and then sit: what starves a server that has no connection limit
// and no idle time-out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testkit {

class IdlePeers {
 public:
  IdlePeers(std::uint16_t port, std::size_t count, std::string_view first_bytes = "");
  ~IdlePeers();
  IdlePeers(const IdlePeers&) = delete;
  IdlePeers& operator=(const IdlePeers&) = delete;

  std::size_t size() const { return fds_.size(); }

  // How many the server has closed (end of stream or reset), reading and
  // dropping whatever it answered before. Never waits.
  std::size_t closed();
  // Puts a new peer, sending the same first bytes, in the place of each
  // one the server has closed; answers how many.
  std::size_t reopen_closed();

 private:
  int open_one() const;  // -1 when the connection failed

  std::uint16_t port_;
  std::string first_bytes_;
  std::vector<int> fds_;
  std::vector<bool> ended_;
};

// Lets this process hold more descriptors than a desktop session's usual
// 1024: the soft limit goes up to the hard one.
void raise_own_descriptor_limit();

}  // namespace velmora::testkit
