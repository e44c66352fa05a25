/*
 * Hands the paths and the port that the build defines as macros to the test code through plain
 * functions.
 */
#include "tests/support/build_locations.hpp"

#ifndef VELMORA_UPDATE_TEST_DIR
// One macro decides for all four: a build that defines the directory must define the two programs
// and the port as well, or the functions below do not compile.
#define VELMORA_UPDATE_TEST_DIR ""
#define VELMORA_UPDATE_TEST_PROGRAM ""
#define VELMORA_UPDATE_NEXT_PROGRAM ""
#define VELMORA_UPDATE_TEST_PORT 0
#endif

namespace velmora::testkit::build {

const char* program() {
  return VELMORA_PROGRAM_PATH;
}
const char* screenshot_dir() {
  return VELMORA_E2E_SCREENSHOT_DIR;
}
const char* node() {
  return VELMORA_NODE_PATH;
}
const char* extension_driver() {
  return VELMORA_EXTENSION_DRIVER;
}
const char* extension_out() {
  return VELMORA_EXTENSION_OUT;
}
const char* update_identity_dir() {
  return VELMORA_UPDATE_TEST_DIR;
}
const char* update_test_program() {
  return VELMORA_UPDATE_TEST_PROGRAM;
}
const char* update_next_program() {
  return VELMORA_UPDATE_NEXT_PROGRAM;
}
int update_test_port() {
  return VELMORA_UPDATE_TEST_PORT;
}
const char* lose_watcher_proxy_library() {
  return VELMORA_LOSE_WATCHER_PROXY;
}

}  // namespace velmora::testkit::build
