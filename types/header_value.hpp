#pragma once

// A page's referrer and cookies, handed over by a browser, go out as the
// Referer and Cookie headers of every request of a download. A control
// character in one (CR or LF above all) would end the header line early,
// or make the request unsendable once the download starts, so such a value
// is refused where it enters (the browser routes and the page's add) and,
// by the same rule, by the HTTP client before any request goes out.
//
// The tab is refused too, although HTTP's grammar allows it inside a field
// value: a URL (RFC 3986) and a cookie string (RFC 6265 4.2.1) never hold
// one, browsers never send one there, and to a lax reader a tab can make
// one value look like two fields ("a=b<TAB>X: 1").
//
// Addresses, file names and page titles meet the same rule on every road in
// (the browser routes and the page's commands): an address is requested as
// it stands, a name becomes a file on disk, and neither is ever meant to
// hold a control character.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Why `value` cannot be sent as a header (a C0 control character or DEL,
// tab included), naming `member`: "Invalid referrer: control character
// U+000D is not allowed". Nothing when it can.
std::optional<std::string> header_value_fault(std::string_view member, std::string_view value);

// The words every refused character is named in: "Invalid {member}:
// control character U+000D is not allowed".
std::string control_character_fault(std::string_view member, char32_t code);

// The same for an optional text: an absent one has no fault.
std::optional<std::string> text_value_fault(std::string_view member,
                                            const std::optional<std::string>& value);

// The first fault of a hand-over's referrer, then its cookies.
std::optional<std::string> handover_header_fault(const std::optional<std::string>& referrer,
                                                 const std::optional<std::string>& cookies);

}  // namespace velmora
