/*
 * Parses the configured public key and checks a package against a minisign signature file in a
 * fixed order: layout, key id, package signature, comment signature, version. Both functions split
 * text into lines with lines() and decode the relevant ones from base64. The global signature ties
 * the comment to this package's signature, so the version in the comment is read only after that
 * check has passed. Any failed step returns its own error text and ends the check.
 */
#include "apps/desktop/update/minisign_verify.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/update/base64_text.hpp"

namespace velmora {
namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";
// With 64 signature bytes this is 2 + 8 + 64 = 74.
constexpr std::size_t signature_line_size = 2 + 8 + crypto_sign_BYTES;

// The views point into text, which must outlive them. A closing line break adds no empty line:
// "a\r\nb\n" gives "a" and "b", while blank lines in between are kept.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The word after "version:" in the trusted comment, if any.
std::string_view comment_version(std::string_view comment) {
  // The first match counts, and the word ends at a space or tab: "file:x version: 1.4.0 beta"
  // gives "1.4.0". With no key or nothing after it, the result is empty, which verify_minisign
  // refuses.
  constexpr std::string_view key = "version:";
  const auto at = comment.find(key);
  if (at == std::string_view::npos) return {};
  auto rest = comment.substr(at + key.size());
  const auto start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  return rest.substr(0, rest.find_first_of(" \t"));
}

std::string_view without_v(std::string_view version) {
  if (!version.empty() && version[0] == 'v') version.remove_prefix(1);
  return version;
}

}  // namespace

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view configured) {
  const auto file = decode_base64_text(configured);
  if (!file) return fail(std::string("The update key is not base64"));
  const auto file_lines = lines(*file);
  const auto line = file_lines.size() >= 2 ? decode_base64_text(file_lines[1]) : std::nullopt;
  // 42 is 2 for the algorithm, 8 for the key id and 32 for the key, hence the copy offsets 2 and
  // 10 below. The size test must come first, as the copies read without bounds checks.
  if (!line || line->size() != 42 || line->compare(0, 2, "Ed") != 0) {
    return fail(std::string("The update key is not a minisign public key"));
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), line->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), line->data() + 10, key.key.size());
  return key;
}

Status<std::string> verify_minisign(std::string_view package, std::string_view signature_file,
                                    const MinisignPublicKey& key,
                                    std::string_view expected_version) {
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail(std::string("The signature library cannot start"));
  const auto file_lines = lines(signature_file);
  // Guards the indexes 1 to 3 used below. The first line is never examined, and lines after the
  // fourth are ignored.
  if (file_lines.size() < 4) return fail(std::string("The update signature is truncated"));
  const auto signature = decode_base64_text(file_lines[1]);
  if (!signature || signature->size() != signature_line_size) {
    return fail(std::string("The update signature does not decode to 74 bytes"));
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return fail(fmt::format("The update signature uses an unknown algorithm"));
  }
  // Comparing ids first gives a clearer error for a different key; the id proves nothing by
  // itself, the signature check does.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return fail(std::string("The update was signed with another key"));
  }
  // Skips the 2 algorithm and 8 key id bytes. The pointer refers into signature, which stays alive
  // to the end of the function.
  const auto* signature_bytes = bytes(*signature) + 10;

  bool valid = false;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // The maximum size gives the 64-byte BLAKE2b hash that "ED" signs; a shorter hash would not
    // match any such signature.
    crypto_generichash(hash, sizeof hash, bytes(package), package.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(signature_bytes, hash, sizeof hash, key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(signature_bytes, bytes(package), package.size(),
                                        key.key.data()) == 0;
  }
  if (!valid) return fail(std::string("The update package does not match its signature"));

  const std::string_view comment_line = file_lines[2];
  if (comment_line.rfind(trusted_prefix, 0) != 0) {
    return fail(std::string("The update signature has no trusted comment"));
  }
  const std::string_view comment = comment_line.substr(trusted_prefix.size());
  const auto global = decode_base64_text(file_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail(std::string("The update signature's trusted comment is not signed"));
  }
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // so a comment moved over from another signature fails here.
  std::string signed_text(reinterpret_cast<const char*>(signature_bytes), crypto_sign_BYTES);
  signed_text += comment;
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_text), signed_text.size(),
                                  key.key.data()) != 0) {
    return fail(std::string("The update signature's trusted comment was altered"));
  }
  const auto version = comment_version(comment);
  if (version.empty()) return fail(std::string("The update signature names no version"));
  // Apart from one leading "v" on either side the texts must be identical: "v1.2.0" matches
  // "1.2.0", but "1.2.0+5" does not.
  if (without_v(version) != without_v(expected_version)) {
    return fail(fmt::format("The update signature is for version {}, not {}", version,
                            without_v(expected_version)));
  }
  return Unit{};
}

}  // namespace velmora
