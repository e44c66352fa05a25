/*
 * Hands two values set by the build's macros to the tests, as empty strings where a macro is
 * undefined.
 */
#include "tests/support/build_locations.hpp"

#ifndef VELMORA_BENCH_PATH
#define VELMORA_BENCH_PATH ""
#endif
#ifndef VELMORA_FILE_NAME_CASES
#define VELMORA_FILE_NAME_CASES ""
#endif

namespace velmora::testkit::build {

const char* bench_program() {
  return VELMORA_BENCH_PATH;
}

const char* file_name_cases() {
  return VELMORA_FILE_NAME_CASES;
}

}  // namespace velmora::testkit::build
