#pragma once

// The page's identifiers, parsed with the reasons a lenient UUID parser
// gives when a text is refused. Commands answer these texts unchanged, so
// their wording is part of the page's contract.

#include <string>
#include <string_view>

#include "types/result.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Accepts what parse_uuid() accepts. Refusals, one of:
//   invalid character: expected an optional prefix of `urn:uuid:` followed by
//     [0-9a-fA-F-], found `{char}` at {1-based byte index}
//   invalid group count: expected 5, found {n}
//   invalid group length in group {g}: expected {8|4|12}, found {n}
//   invalid length: expected length 32 for simple format, found {n}
Result<Uuid, std::string> parse_uuid_with_reason(std::string_view text);

}  // namespace velmora
