/*
 * Picks the header value that identifies a file's version in one answer, then checks a later
 * answer against it. validator_of applies the size and strength limits when a value is kept;
 * compare_validator applies neither, so a weak or oversized ETag met while a strong one is kept
 * counts as other, not absent.
 */
#include "core/net/resource_validator.hpp"

namespace velmora {
namespace {

std::optional<std::string_view> usable_value(const HttpHeaders& headers, std::string_view name) {
  const auto value = headers.text(name);
  if (!value || value->empty() || value->size() > kMaxValidatorBytes) return std::nullopt;
  return value;
}

}  // namespace

std::string_view validator_header_name(ResourceValidator::Kind kind) {
  return kind == ResourceValidator::Kind::etag ? "ETag" : "Last-Modified";
}

bool is_strong_etag(std::string_view value) {
  // Needs two characters so that a lone quote cannot serve as both ends; "" passes, "a"b" fails on
  // its inner quote.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  return value.substr(1, value.size() - 2).find('"') == std::string_view::npos;
}

std::optional<ResourceValidator> validator_of(const HttpHeaders& headers) {
  if (const auto etag = usable_value(headers, "ETag"); etag && is_strong_etag(*etag)) {
    return ResourceValidator{ResourceValidator::Kind::etag, std::string(*etag)};
  }
  if (const auto modified = usable_value(headers, "Last-Modified")) {
    return ResourceValidator{ResourceValidator::Kind::last_modified, std::string(*modified)};
  }
  return std::nullopt;
}

ValidatorMatch compare_validator(const ResourceValidator& kept, const HttpHeaders& headers) {
  const auto value = headers.raw(validator_header_name(kept.kind));
  if (!value) return ValidatorMatch::absent;
  return *value == kept.value ? ValidatorMatch::same : ValidatorMatch::other;
}

}  // namespace velmora
