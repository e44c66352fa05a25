#pragma once

// The headers that make the program's request for a handed-over address
// look like the browser's own: the page's cookies, then the page's address
// as Referer. Many sites refuse a file without the Referer of their own
// page (hot-link protection).
//
// What a browser hands over belongs to one site, so what a request may
// carry depends on where it goes; the client asks this on every hop of a
// redirect chain (core/net/http_client.hpp):
// - the cookies, and the site credentials matched for the download, go
//   only to the download's own origin (scheme, host and port of the address
//   the download was given), never to a host a redirect leads to, nor to a
//   segment or playlist address elsewhere;
// - from an https page to an http address the Referer is not sent at all,
//   the download's own origin included (browsers send nothing there);
//   otherwise it goes whole to the download's origin and to the page's own
//   origin, and elsewhere it is cut to the page's origin and "/", as
//   browsers cut it by default;
// - only an http or https page address is ever sent, without its user-info
//   and fragment.
//
// The values come from outside (an extension, the page); the client refuses
// any request whose header value holds a control byte, so a CR or LF in
// either can never add a header of its own.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/url.hpp"

namespace velmora {

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// What a download carries from the page it was handed over from.
struct PageContext {
  // The download's own address: its cookies and its site credentials were
  // given for this address's origin.
  std::string download_url{};
  std::optional<std::string> cookies{};
  // The page's address, as handed over.
  std::optional<std::string> referrer{};

  friend bool operator==(const PageContext&, const PageContext&) = default;
};

// Same scheme, host and port (the scheme's default when none is written).
bool same_origin(const Url& a, const Url& b);

// Whether a request to `target` may carry the cookies and site credentials
// of a download at `download`.
bool carries_site_identity(const Url& download, const Url& target);

// The Referer a request to `target` may carry for a download at `download`
// handed over from page `referrer`; none for an address that is not http or
// https (javascript:, file:, data:, text that is no address).
std::optional<std::string> referrer_for(std::string_view referrer, const Url& download,
                                        const Url& target);

// ("Cookie", cookies) when given and allowed, then ("Referer", ...) when
// allowed; an empty cookie text still gives its header. Nothing at all when
// the download's address does not parse.
RequestHeaders page_headers_for(const PageContext& page, const Url& target);

}  // namespace velmora
