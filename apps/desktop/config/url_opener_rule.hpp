#pragma once

// The URL opener's check: only mailto:, tel:, http:// and https:// targets
// with a word character right after the prefix and one more character.

#include <string>
#include <string_view>

#include "types/result.hpp"

namespace velmora {

inline constexpr std::string_view url_opener_pattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Success, or "Scoped command argument at position 0 was found, but failed
// regex validation {pattern}".
Status<std::string> check_url_opener_target(std::string_view target);

}  // namespace velmora
