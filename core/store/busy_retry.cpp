#include "core/store/busy_retry.hpp"

#include <string_view>

namespace velmora {

bool is_busy_error(const CoreError& error) {
  if (error.kind != CoreErrorKind::DatabaseError) return false;
  // SQLite's own words for SQLITE_BUSY and SQLITE_LOCKED, and the pool's.
  for (const std::string_view busy :
       {"database is locked", "database table is locked", "pool timed out"}) {
    if (error.text.find(busy) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmora
