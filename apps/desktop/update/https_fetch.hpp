#pragma once

// Fetching the update manifest and package: https only (redirects too),
// TLS verified, bounded in size and time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "types/result.hpp"

namespace velmora {

struct FetchBounds {
  std::size_t max_bytes = 0;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{60};
  // A transfer slower than 1 KiB/s for this long counts as stalled.
  std::chrono::seconds stall_timeout{30};
};

class UpdateFetcher {
 public:
  virtual ~UpdateFetcher() = default;
  virtual Result<std::string, std::string> fetch(const std::string& url,
                                                 const FetchBounds& bounds) = 0;
};

// `ca_file`: an extra trust anchor, set only by test builds; empty uses the
// system's.
std::shared_ptr<UpdateFetcher> make_https_fetcher(std::string ca_file);

}  // namespace velmora
