#include "apps/desktop/server/descriptor_ceiling.hpp"

#include <algorithm>
#include <limits>

namespace velmora {

int descriptor_ceiling(rlim_t soft_limit) {
  // No limit at all (RLIM_INFINITY) is as good as the largest number.
  const rlim_t limit = std::min<rlim_t>(soft_limit, std::numeric_limits<int>::max());
  const rlim_t reserve = std::max<rlim_t>(limit / 4, std::min<rlim_t>(256, limit / 2));
  return static_cast<int>(limit - reserve);
}

int descriptor_ceiling() {
  rlimit limit{};
  // A desktop session's usual limit when the kernel will not say.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return descriptor_ceiling(1024);
  return descriptor_ceiling(limit.rlim_cur);
}

}  // namespace velmora
