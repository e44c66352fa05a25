#pragma once

// The file extension a server's Content-Type implies, for names that came
// without one. Only well-known types: a guess for anything else would be
// worse than no extension.

#include <optional>
#include <string_view>

namespace velmora {

// The media type is the text before the first ";", trimmed and in ASCII
// lower case; types outside the table (application/octet-stream, or a
// listed type spelt differently such as image/jpg) give none.
std::optional<std::string_view> extension_for_content_type(std::string_view content_type);

}  // namespace velmora
