#pragma once

// Whether the browser integration server could take its port. The launcher
// records a failure once at start (nothing rebinds later), and the page asks
// for it so that the user hears of it rather than only the log.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

struct BrowserServerBindFailure {
  std::uint16_t port = 0;
  // The system's text, as in "Address already in use (os error 98)".
  std::string error;
  // Another program (or a second instance) holds the port.
  bool port_in_use = false;
};

class BrowserIntegrationStatus {
 public:
  void record_bind_failure(std::uint16_t port, std::string error);
  std::optional<BrowserServerBindFailure> bind_failure() const;

 private:
  mutable std::mutex mutex_;
  std::optional<BrowserServerBindFailure> failure_;  // guarded by mutex_
};

}  // namespace velmora
