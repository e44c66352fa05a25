#pragma once

// Identifiers of downloads, queues, categories and credentials.

#include <boost/uuid/uuid.hpp>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Uuid = boost::uuids::uuid;

// A random version 4 UUID; safe to call from any thread.
Uuid new_uuid_v4();

// The nil UUID names the built-in default queue.
Uuid nil_uuid();

// 36 characters: lower-case hex digits in groups of 8-4-4-4-12.
std::string uuid_text(const Uuid& id);

// Accepts any text a lenient UUID parser takes: the hyphenated form, the 32
// plain hex digits, the hyphenated form in braces, or the hyphenated form
// after "urn:uuid:"; hex digits in either case. Anything else is nullopt.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace velmora

// An id in a failed test check: its text, not sixteen raw bytes. GoogleTest
// looks for it in the namespace of the id's own type.
namespace boost::uuids {
void PrintTo(const uuid& id, std::ostream* out);
}  // namespace boost::uuids
