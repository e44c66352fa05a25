#pragma once

// The `site_credentials` rows last read, kept so that a download's start
// need not take a store connection to learn that no login matches: with a
// thousand starts in a row, that read was a good part of each start's cost.
// Every write of the table drops them; a read that a write overtook does
// not put back what it read.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "types/site_credential.hpp"

namespace velmora {

class CredentialRowsCache {
 public:
  // The rows, or nullopt when they must be read again. `read_from` is what
  // to hand keep() with the rows read then.
  std::optional<std::vector<SiteCredential>> rows(std::uint64_t& read_from);
  // Kept only when no write of the table began since rows() answered.
  void keep(std::vector<SiteCredential> rows, std::uint64_t read_from);
  // Called once each write of the table has ended, whether or not it took:
  // a read that began before then is not kept.
  void forget();

 private:
  std::mutex mutex_;
  std::uint64_t writes_ = 0;                         // guarded by mutex_
  std::optional<std::vector<SiteCredential>> rows_;  // guarded by mutex_
};

}  // namespace velmora
