#pragma once

// Turns the bytes of a playlist or manifest answer into UTF-8 text the way
// a browser decodes a response (WHATWG Encoding Standard, "decode"): a
// leading byte-order mark is consumed and decides between UTF-8, UTF-16LE
// and UTF-16BE; without one the charset the server named is used, UTF-8
// when it named none or one this reader does not know. Bytes that do not
// decode become U+FFFD, so the result is always well-formed UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class TextEncoding { utf8, utf16le, utf16be, windows1252 };

// The encoding a label names ("utf-8", "UTF-16", " latin1 ", ...), compared
// without ASCII case and surrounding ASCII white space. Labels of encodings
// this reader does not decode (Shift_JIS, GBK, ...) give nothing.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value ("text/plain; charset=utf-8"),
// unquoted; nothing when the value names none.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The whole decode: BOM sniffing, then the labelled encoding, else UTF-8.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> charset_label);

}  // namespace velmora
