#include "apps/desktop/server/peer_gate.hpp"

#include <fmt/format.h>

#include "apps/desktop/server/peer_owner.hpp"
#include "apps/desktop/server/server_state.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

PeerGate::PeerGate(uid_t own_uid, std::function<void()> before_lookup)
    : own_uid_(own_uid), before_lookup_(std::move(before_lookup)) {}

bool PeerGate::admit(int fd) {
  return admit_all({fd}).front();
}

std::vector<bool> PeerGate::admit_all(const std::vector<int>& fds) {
  std::vector<bool> admitted(fds.size(), false);
  std::vector<std::size_t> known;  // positions of the sockets whose ends are known
  std::vector<SocketEnds> ends;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    auto found = socket_ends(fds[i]);
    if (!found) {
      refuse_once(logged_failures_, found.error(),
                  "Refused a connection to the browser integration server: its ends are unknown: " +
                      found.error());
      continue;
    }
    known.push_back(i);
    ends.push_back(found.value());
  }
  if (ends.empty()) return admitted;
  if (before_lookup_) before_lookup_();
  const auto owners = peer_socket_owners(ends);
  for (std::size_t k = 0; k < known.size(); ++k) {
    const auto& owner = owners[k];
    if (!owner) {
      refuse_once(logged_failures_, owner.error(),
                  "Refused a connection to the browser integration server: its owner is unknown: " +
                      owner.error());
    } else if (owner.value() == own_uid_) {
      admitted[known[k]] = true;
    } else {
      refuse_once(logged_uids_, std::to_string(owner.value()),
                  fmt::format("Refused a connection to the browser integration server from user {}",
                              owner.value()));
    }
  }
  return admitted;
}

void PeerGate::refuse_once(std::set<std::string>& seen, const std::string& key,
                           const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    // The set stays small: uids are few, and so are the kernel's reasons.
    if (seen.size() > 256 || !seen.insert(key).second) return;
  }
  log::get(browser_server_log_target)->warn("{}", line);
}

}  // namespace velmora
