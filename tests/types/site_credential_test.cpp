#include "types/site_credential.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using nlohmann::json;

SiteCredential credential_for(std::string domain, std::string protocol = "any",
                              bool enabled = true) {
  SiteCredential credential;
  credential.domain = std::move(domain);
  credential.protocol = std::move(protocol);
  credential.enabled = enabled;
  return credential;
}

TEST(CredentialMatchesUrl, FollowsHostSchemeAndWildcardRules) {
  struct Case {
    const char* domain;
    const char* protocol;
    bool enabled;
    const char* address;
    bool matches;
  };
  const Case cases[] = {
      {"example.com", "any", true, "https://example.com/file.zip", true},
      {"Example.COM", "any", true, "https://EXAMPLE.com/", true},
      {"example.com", "any", true, "http://a.b.example.com:8080/x", true},
      {"example.com", "any", true, "https://xexample.com/", false},
      {"example.com", "any", true, "https://example.com.evil.test/", false},
      {"*.example.com", "any", true, "https://example.com/", true},
      {"*.example.com", "any", true, "https://sub.example.com/", true},
      {"*.example.com", "any", true, "https://xexample.com/", false},
      // "*." has an empty base: only hosts ending with a point.
      {"*.", "any", true, "https://example.com/", false},
      {"*.", "any", true, "https://example.com./", true},
      // The host never carries a port or a scheme.
      {"example.com:8080", "any", true, "http://example.com:8080/", false},
      {"https://example.com", "any", true, "https://example.com/", false},
      {"example.com", "https", true, "https://example.com/", true},
      {"example.com", "https", true, "http://example.com/", false},
      {"example.com", "HTTPS", true, "https://example.com/", true},
      {"example.com", "ANY", true, "https://example.com/", false},
      {"example.com", "ftp", true, "FTP://example.com/", true},
      {"example.com", "any", false, "https://example.com/", false},
      {"*.example.com", "https", false, "https://a.example.com/", false},
      {"192.168.1.10", "any", true, "http://192.168.1.10:8080/x", true},
      {"192.168.1.10", "any", true, "http://0xC0.168.1.10/", true},
      {"[::1]", "any", true, "http://[::1]:8080/", true},
      {"[2001:DB8::1]", "any", true, "http://[2001:db8:0:0::1]/", true},
      {"::1", "any", true, "http://[::1]/", false},
      // International names are compared in their ASCII form.
      {"xn--bcher-kva.example", "any", true,
       "https://b\xC3\xBC"
       "cher.example/",
       true},
      {"*.XN--BCHER-KVA.example", "any", true,
       "https://www.B\xC3\x9C"
       "CHER.example/",
       true},
      {"b\xC3\xBC"
       "cher.example",
       "any", true,
       "https://b\xC3\xBC"
       "cher.example/",
       false},
      {"example.com", "any", true, "not an address", false},
      {"example.com", "any", true, "/relative/path", false},
      {"example.com", "any", true, "mailto:user@example.com", false},
      {"example.com", "any", true, "http://exa mple.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.protocol + " " + c.address);
    EXPECT_EQ(credential_matches_url(credential_for(c.domain, c.protocol, c.enabled), c.address),
              c.matches);
  }
}

TEST(SiteCredentialJson, WritesEveryKeyInOrderAndReadsItBack) {
  SiteCredential credential;
  credential.id = *parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  credential.domain = "*.example.com";
  credential.protocol = "https";
  credential.username = "ann";
  credential.password = "p\"w";
  credential.enabled = false;
  credential.created_at = *parse_rfc3339("2024-05-01T10:20:30+02:00");

  EXPECT_EQ(json_text(serialize_site_credential(credential)),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","domain":"*.example.com",)"
            R"("protocol":"https","username":"ann","password":"p\"w","enabled":false,)"
            R"("created_at":"2024-05-01T08:20:30Z","last_used_at":null,"notes":null})");

  credential.last_used_at = *parse_rfc3339("2024-06-01T00:00:00.5Z");
  credential.notes = "work";
  const auto text = json_text(serialize_site_credential(credential));
  const auto read = deserialize_site_credential(json::parse(text));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value(), credential);
}

TEST(SiteCredentialJson, DefaultsAndFailures) {
  const json minimal = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                        {"domain", "example.com"},
                        {"username", "u"},
                        {"password", "p"},
                        {"created_at", "2024-05-01T10:20:30Z"},
                        {"last_used_at", nullptr},
                        {"extra", 1}};
  const auto read = deserialize_site_credential(minimal);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value().protocol, "any");
  EXPECT_TRUE(read.value().enabled);
  EXPECT_EQ(read.value().last_used_at, std::nullopt);
  EXPECT_EQ(read.value().notes, std::nullopt);

  struct Case {
    const char* what;
    json value;
    const char* error;
  };
  auto without = [&](std::initializer_list<const char*> keys) {
    json value = minimal;
    for (const char* key : keys) value.erase(key);
    return value;
  };
  auto with = [&](const char* key, json field) {
    json value = minimal;
    value[key] = std::move(field);
    return value;
  };
  const Case cases[] = {
      {"not an object", json::array(), "invalid type: sequence, expected struct SiteCredential"},
      {"no id", without({"id"}), "missing field `id`"},
      {"first missing in order", without({"created_at", "password", "domain"}),
       "missing field `domain`"},
      {"bad uuid", with("id", "nope"), nullptr},
      {"bad time", with("created_at", "yesterday"), nullptr},
      {"null enabled", with("enabled", nullptr), nullptr},
      {"numeric password", with("password", 5), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto failed = deserialize_site_credential(c.value);
    ASSERT_FALSE(failed.ok());
    if (c.error) {
      EXPECT_EQ(failed.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace velmora
