#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Lower-cases UTF-8 text with the full Unicode mapping ("İ" becomes "i"
// with a combining dot, a word-final "Σ" becomes "ς"). Bytes that are not
// valid UTF-8 are kept as they are.
std::string unicode_lowercase(std::string_view text);

}  // namespace velmora
