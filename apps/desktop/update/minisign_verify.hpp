#pragma once

// Minisign signatures, checked with libsodium.
//
// The configured key is the base64 of the whole public-key file; its second
// line decodes to "Ed", an 8-byte key id and the 32-byte key. A signature
// file holds an untrusted comment, a line that decodes to 74 bytes (the
// algorithm "ED", over the BLAKE2b-512 hash of the file, or the legacy "Ed",
// over the file itself; then the key id and 64 bytes of signature), the
// trusted comment and the global signature over the signature bytes and
// the trusted comment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace velmora {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view configured);

// Checks `package` against the signature file's text and requires the
// trusted comment to carry "version: <expected_version>", so that an older
// signed package cannot be served under a higher number.
Status<std::string> verify_minisign(std::string_view package, std::string_view signature_file,
                                    const MinisignPublicKey& key,
                                    std::string_view expected_version);

}  // namespace velmora
