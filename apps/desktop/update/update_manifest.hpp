#pragma once

// The update manifest the endpoint serves:
//   {"version", "pub_date", "notes",
//    "platforms": {"<platform key>": {"url", "signature"}}}
// where "signature" is the base64 of the whole .minisig file. Only the
// entry of the platform this build targets is read.

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/update/semantic_version.hpp"
#include "types/result.hpp"

namespace velmora {

struct UpdateManifest {
  std::string version;  // as offered ("v1.2.0" stays so; compare `semantic`)
  SemanticVersion semantic;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;        // https only
  std::string signature;  // the .minisig file's text, decoded
};

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                          std::string_view platform);

}  // namespace velmora
