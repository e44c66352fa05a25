#pragma once

// A login the user saved for a site, sent as HTTP Basic authentication with
// the requests of downloads whose address belongs to that site.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "types/json_reader.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora {

struct SiteCredential {
  Uuid id{};
  // A host name, or a host name after "*.".
  std::string domain;
  // A URL scheme, or "any" for every scheme.
  std::string protocol = "any";
  std::string username;
  std::string password;
  bool enabled = true;
  UtcTime created_at{};
  std::optional<UtcTime> last_used_at;
  std::optional<std::string> notes;

  bool operator==(const SiteCredential&) const = default;
};

// Every key, in declaration order, absent values as null; the password is
// included.
nlohmann::ordered_json serialize_site_credential(const SiteCredential& credential);

// "protocol" may be missing ("any"), "enabled" too (true).
JsonResult<SiteCredential> deserialize_site_credential(const nlohmann::json& value);

// Whether the credential applies to `address`. Never fails: an address that
// does not parse, or has no host, simply does not match.
bool credential_matches_url(const SiteCredential& credential, std::string_view address);

}  // namespace velmora
