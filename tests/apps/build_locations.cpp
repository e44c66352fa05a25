/*
 * Turns macros that the build defines into plain functions, so tests include one header and need
 * no definitions of their own.
 */
#include "tests/support/build_locations.hpp"

#ifndef VELMORA_UPDATE_TEST_DIR
#define VELMORA_UPDATE_TEST_DIR ""
#endif

namespace velmora::testkit::build {

const char* extension_bodies_dir() {
  return VELMORA_EXTENSION_BODIES_DIR;
}
const char* saved_name_cases() {
  return VELMORA_SAVED_NAME_CASES;
}
const char* update_identity_dir() {
  return VELMORA_UPDATE_TEST_DIR;
}

}  // namespace velmora::testkit::build
