#pragma once

// The updater's fixed values. Release builds carry the maker's endpoint and
// public key (none yet: updates are off) and the package version. Test
// builds may replace them at compile time (a loopback endpoint, a test key,
// an extra trust anchor, a version), so that a test can build a newer
// program and serve it; nothing at run time (no variable, no setting) can.

#include <string>

namespace velmora {

struct UpdateBuildValues {
  std::string endpoint;
  std::string public_key;
  std::string ca_file;   // test builds only
  std::string platform;  // the manifest's platform key, e.g. "linux-x86_64-debian12"
  std::string version;
};

const UpdateBuildValues& update_build_values();

}  // namespace velmora
