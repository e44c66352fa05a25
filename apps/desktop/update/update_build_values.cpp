/*
 * Builds the updater's fixed values once, on the first call, and hands out the same constant
 * object after that. Release values are filled in first; each test macro defined at compile time
 * then replaces its own field.
 */
#include "apps/desktop/update/update_build_values.hpp"

#ifndef VELMORA_UPDATE_PLATFORM
#define VELMORA_UPDATE_PLATFORM "linux-unknown"
#endif

namespace velmora {
namespace {

// The maker's release values: no endpoint has been published yet.
constexpr const char* release_endpoint = "";
constexpr const char* release_public_key = "";
constexpr const char* release_version = "1.0.0";

}  // namespace

const UpdateBuildValues& update_build_values() {
  static const UpdateBuildValues values = [] {
    // Filled by position, so the order here must follow the order of the struct's fields.
    UpdateBuildValues built{release_endpoint, release_public_key, "", VELMORA_UPDATE_PLATFORM,
                            release_version};
#ifdef VELMORA_TEST_UPDATE_ENDPOINT
    built.endpoint = VELMORA_TEST_UPDATE_ENDPOINT;
#endif
#ifdef VELMORA_TEST_UPDATE_PUBLIC_KEY
    built.public_key = VELMORA_TEST_UPDATE_PUBLIC_KEY;
#endif
#ifdef VELMORA_TEST_UPDATE_CA_FILE
    built.ca_file = VELMORA_TEST_UPDATE_CA_FILE;
#endif
#ifdef VELMORA_TEST_VERSION
    built.version = VELMORA_TEST_VERSION;
#endif
    return built;
  }();
  return values;
}

}  // namespace velmora
