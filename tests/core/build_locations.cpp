#include "tests/support/build_locations.hpp"

#ifndef VELMORA_BENCH_PATH
#define VELMORA_BENCH_PATH ""
#endif

namespace velmora::testkit::build {

const char* bench_program() {
  return VELMORA_BENCH_PATH;
}

}  // namespace velmora::testkit::build
