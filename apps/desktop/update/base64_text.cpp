/*
 * Wraps libsodium's base64 calls in std::string, trimming the outer white space and turning
 * malformed input into nullopt.
 */
#include "apps/desktop/update/base64_text.hpp"

#include <sodium.h>

namespace velmora {

std::optional<std::string> decode_base64_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank input decodes to an empty string, not to nullopt, so callers that need content must
  // check the size.
  if (first == std::string_view::npos) return std::string();
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can report success after stopping early, so end must also
  // reach the last character; "QUJD?" is refused that way.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encode_base64_text(std::string_view bytes) {
  // The length macro counts the closing NUL, so 3 bytes need 5 characters; the resize below cuts
  // it off.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

}  // namespace velmora
