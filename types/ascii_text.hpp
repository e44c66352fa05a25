#pragma once

// Case folding for protocol text (header names and values, schemes, hosts,
// media types, charset labels): the letters A to Z only, every other byte
// as it is. Text meant for people folds with types/unicode_lowercase.hpp.

#include <string>
#include <string_view>

namespace velmora {

std::string ascii_lower(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace velmora
