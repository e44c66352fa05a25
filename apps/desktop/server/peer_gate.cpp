#include "apps/desktop/server/peer_gate.hpp"

#include <fmt/format.h>

#include "apps/desktop/server/peer_owner.hpp"
#include "apps/desktop/server/server_state.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

PeerGate::PeerGate(uid_t own_uid, std::function<void()> before_lookup)
    : own_uid_(own_uid), before_lookup_(std::move(before_lookup)) {}

bool PeerGate::admit(int fd) {
  auto ends = socket_ends(fd);
  if (!ends) {
    refuse_once(logged_failures_, ends.error(),
                "Refused a connection to the browser integration server: its ends are unknown: " +
                    ends.error());
    return false;
  }
  if (before_lookup_) before_lookup_();
  auto owner = peer_socket_owner(ends.value());
  if (!owner) {
    refuse_once(logged_failures_, owner.error(),
                "Refused a connection to the browser integration server: its owner is unknown: " +
                    owner.error());
    return false;
  }
  if (owner.value() == own_uid_) return true;
  refuse_once(logged_uids_, std::to_string(owner.value()),
              fmt::format("Refused a connection to the browser integration server from user {}",
                          owner.value()));
  return false;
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
