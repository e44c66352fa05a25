#pragma once

// Standard base64 (with padding) through libsodium; white space around the
// text is ignored.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::optional<std::string> decode_base64_text(std::string_view text);
std::string encode_base64_text(std::string_view bytes);

}  // namespace velmora
