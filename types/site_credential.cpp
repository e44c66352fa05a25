/*
 * Converts site credentials to and from JSON and decides whether a credential applies to an
 * address. A match needs an enabled credential, an address that parses and has a host, a fitting
 * protocol and a fitting domain, tested in that order.
 */
#include "types/site_credential.hpp"

#include "types/ascii_text.hpp"
#include "types/unicode_lowercase.hpp"
#include "types/url.hpp"

namespace velmora {

namespace {}  // namespace

nlohmann::ordered_json serialize_site_credential(const SiteCredential& credential) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = uuid_text(credential.id);
  object["domain"] = credential.domain;
  object["protocol"] = credential.protocol;
  object["username"] = credential.username;
  object["password"] = credential.password;
  object["enabled"] = credential.enabled;
  object["created_at"] = json_time_text(credential.created_at);
  // Both branches name ordered_json because a conditional needs one type, and text and null have
  // none in common.
  object["last_used_at"] = credential.last_used_at
                               ? nlohmann::ordered_json(json_time_text(*credential.last_used_at))
                               : nlohmann::ordered_json(nullptr);
  object["notes"] = credential.notes ? nlohmann::ordered_json(*credential.notes)
                                     : nlohmann::ordered_json(nullptr);
  return object;
}

JsonResult<SiteCredential> deserialize_site_credential(const nlohmann::json& value) {
  ObjectReader reader(value, "SiteCredential");
  SiteCredential credential;
  credential.id = reader.required("id", read_uuid);
  credential.domain = reader.required("domain", read_string);
  // A record without "protocol" and "enabled" applies to any protocol and is enabled.
  credential.protocol = reader.or_default("protocol", read_string, std::string("any"));
  credential.username = reader.required("username", read_string);
  credential.password = reader.required("password", read_string);
  credential.enabled = reader.or_default("enabled", read_bool, true);
  credential.created_at = reader.required("created_at", read_time);
  credential.last_used_at = reader.optional("last_used_at", read_time);
  credential.notes = reader.optional("notes", read_string);
  return reader.finish(std::move(credential));
}

bool credential_matches_url(const SiteCredential& credential, std::string_view address) {
  if (!credential.enabled) return false;

  const auto url = Url::parse(address);
  if (!url || !url->has_host()) return false;
  // The parser already gives ASCII in lower case for domains and IPv6;
  // lowering again only guards that.
  const std::string host = ascii_lower(url->host());

  // The stored text is lowered before comparing, so "HTTPS" fits an https address.
  if (credential.protocol != "any" &&
      unicode_lowercase(credential.protocol) != ascii_lower(url->scheme())) {
    return false;
  }

  const std::string domain = unicode_lowercase(credential.domain);
  std::string_view base = domain;
  // "*.b.c" and "b.c" are treated alike, as both end up as "b.c".
  if (base.size() > 1 && base.substr(0, 2) == "*.") base.remove_prefix(2);

  // The added dot keeps the match on label borders: for the base "b.c", the host "a.b.c" fits and
  // "ab.c" does not.
  return host == base || host.ends_with("." + std::string(base));
}

}  // namespace velmora
