#pragma once

// Characters that change how a file name is shown without being seen in it.
// A bidirectional control reorders what follows it: "invoice<U+202E>gpj.exe"
// is shown as "invoiceexe.jpg" while the file saved is an .exe. A line or
// paragraph separator (NEL, U+2028, U+2029) breaks the name over lines in a
// row or a notice. A file name never holds one, so that the name shown is
// the name saved: the name rules replace them like control characters, and
// the browser routes refuse a name that holds one.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, and U+0085,
// U+2028, U+2029.
bool is_name_disguising(char32_t code);

// Why `value` cannot be a file name that a browser hands over: a control
// character, as header_value_fault says, or one of the characters above,
// in the same words ("Invalid filename: control character U+202E is not
// allowed"). Nothing when it can, or when it is absent.
std::optional<std::string> file_name_fault(std::string_view member,
                                           const std::optional<std::string>& value);

}  // namespace velmora
