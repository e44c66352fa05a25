#include "apps/desktop/state/browser_integration_status.hpp"

#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace velmora {

void BrowserIntegrationStatus::record_bind_failure(std::uint16_t port, std::string error) {
  // The listener words a system error as "<text> (os error <number>)".
  const bool in_use = error.find(fmt::format("(os error {})", EADDRINUSE)) != std::string::npos;
  std::lock_guard lock(mutex_);
  failure_ = BrowserServerBindFailure{port, std::move(error), in_use};
}

std::optional<BrowserServerBindFailure> BrowserIntegrationStatus::bind_failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace velmora
