#pragma once

#include <string_view>

namespace velmora {

// `text` without the Unicode White_Space characters at both ends (ASCII
// blanks, NBSP, the U+2000 range, ideographic space, ...). Bytes that are
// not UTF-8 count as non-space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velmora
