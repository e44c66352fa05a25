#pragma once

// What another program may read of a download through the browser API:
// never the user's password or the cookies an extension handed over (the
// extension sent them; it never needs them back).

#include <string>
#include <string_view>

#include "types/download.hpp"

namespace velmora {

// The address without its user-info ("user:password@"), whether or not it
// parses; an address without one comes back unchanged.
std::string address_without_userinfo(std::string_view address);

// `download` with its addresses stripped that way and no cookies.
Download public_download(Download download);

}  // namespace velmora
