/*
 * Keeps one copy of the rows under a mutex, with a write count as its version: rows() hands the
 * count out, forget() advances it, keep() compares it.
 */
#include "core/store/credential_rows_cache.hpp"

#include <utility>

namespace velmora {

std::optional<std::vector<SiteCredential>> CredentialRowsCache::rows(std::uint64_t& read_from) {
  std::lock_guard lock(mutex_);
  read_from = writes_;
  return rows_;
}

void CredentialRowsCache::keep(std::vector<SiteCredential> rows, std::uint64_t read_from) {
  std::lock_guard lock(mutex_);
  if (read_from == writes_) rows_ = std::move(rows);
}

void CredentialRowsCache::forget() {
  std::lock_guard lock(mutex_);
  ++writes_;
  rows_.reset();
}

}  // namespace velmora
