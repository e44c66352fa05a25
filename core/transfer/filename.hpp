#pragma once

// How the engine names the files it writes: a name offered by an address, a
// Content-Disposition header or the page becomes one name that is safe to
// create in the destination folder. Pure text functions, callable from any
// thread; "no name" is an ordinary answer that callers replace by their own
// fallback ("download").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Url;

// A name cut into stem and extension. Both are views into the name that was
// split; the dot belongs to neither. Without an extension the stem is the
// whole name.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// Linux refuses names over 255 bytes; the 15 bytes kept free are the room for
// " (n)" counters and temporary siblings such as ".part" files.
inline constexpr std::size_t kMaxFilenameBytes = 240;
inline constexpr std::size_t kMaxFilenameChars = 180;

// A character no file name keeps: the nine that common file systems refuse,
// the C0 and C1 control characters, DEL, and the characters that disguise
// a name (is_name_disguising: bidirectional controls and line separators).
bool is_forbidden_filename_char(char32_t code);

// Only the last dot is tried; the extension is 1 to 8 ASCII letters or digits,
// not all digits, and a leading dot (".bashrc") never starts one.
NameParts split_extension(std::string_view name);

// Keeps the last path component, replaces every forbidden character (above)
// by "_", drops leading and trailing dots and spaces (a name given never
// makes a hidden file), escapes reserved device names and cuts the name to
// 180 characters and 240 bytes, keeping the extension whole (".tar.gz"). No
// name when nothing usable is left.
std::optional<std::string> sanitize_filename(std::string_view text);

// Whether a name, as stored by an earlier version, is one that
// sanitize_filename could not have given: empty or nothing usable, or
// holding a forbidden character (a bidirectional control, a line separator,
// a control character, a slash...). A name that cleaning would merely cut
// or escape (a long one, a reserved device name) is not.
bool needs_name_cleaning(std::string_view name);

// The cleaned last non-empty segment of the address's path.
std::optional<std::string> filename_from_url_path(const Url& url);
// The same, else "download": the name an address alone gives a file.
std::string address_file_name(const Url& url);

// A Content-Disposition parameter value without its quotes and escapes.
std::string unquote_disposition_filename(std::string_view value);

// The name a Content-Disposition value offers ("filename*" wins over
// "filename"), not yet cleaned: pass it through sanitize_filename.
std::optional<std::string> filename_from_content_disposition(std::string_view header_value);

}  // namespace velmora
