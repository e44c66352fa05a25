#pragma once

// What tells one version of a file on a server from the next: its strong
// entity tag or, without one, its modification time. Bytes of two versions
// must never be joined into one file, and the size alone cannot see a file
// replaced by another of the same length.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_headers.hpp"

namespace velmora {

struct ResourceValidator {
  enum class Kind { etag, last_modified };
  Kind kind = Kind::etag;
  // The header's value as received, sent back as is in If-Range.
  std::string value;

  bool operator==(const ResourceValidator&) const = default;
};

// Longer values are not kept: a header that size is no validator a server
// would compare, and the file that keeps one stays small.
inline constexpr std::size_t kMaxValidatorBytes = 8 * 1024;

// "ETag" or "Last-Modified".
std::string_view validator_header_name(ResourceValidator::Kind kind);

// An entity tag of the form "..." (a weak W/"..." one, or an unquoted
// value, never matches in If-Range).
bool is_strong_etag(std::string_view value);

// The answer's strong ETag, else its Last-Modified; none when it has
// neither (a weak ETag alone does not count).
std::optional<ResourceValidator> validator_of(const HttpHeaders& headers);

enum class ValidatorMatch {
  same,    // the answer shows the kept value
  other,   // the answer shows another value in that header
  absent,  // the answer does not have that header
};

// Compares the header of the kept validator's kind, byte for byte.
ValidatorMatch compare_validator(const ResourceValidator& kept, const HttpHeaders& headers);

}  // namespace velmora
