#include "core/runtime/heap_buffers.hpp"

#include <malloc.h>

#include <mutex>

namespace velmora {

namespace {

// Above the largest transfer buffer (512 KiB), with room to spare.
constexpr int kMmapThresholdBytes = 1 << 20;

}  // namespace

void keep_transfer_buffers_in_heap() {
  static std::once_flag once;
  std::call_once(once, [] { (void)::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes); });
}

}  // namespace velmora
