#pragma once

// The name a new download of an address is stored under before any free-name
// search: the address's own last path component, or the server's answer
// when that component has no extension to go by.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>

#include "core/net/http_client.hpp"
#include "types/command_args.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/url.hpp"
#include "types/uuid.hpp"

namespace velmora {

// The probe sends `referrer` and `cookies` like every request of the
// download. A probe that fails keeps the address's own name.
std::string name_for_address(const HttpClient& client, const std::string& address,
                             const Url& parsed, const std::optional<std::string>& referrer,
                             const std::optional<std::string>& cookies);

// The name an add saves a file the page names under, before any free-name
// search: the first of `names` that the file-name rules leave a name of
// (each as an add would make it safe), else the name the address itself
// gives, else "download". No request is made.
std::string offered_file_name(const std::vector<std::string>& names, std::string_view url);

// The Queued record of a plain address as an add stores it, with what the
// page probed laid over it (a probed name, made safe, wins over the
// address's own, and no name probe is made then), not yet given a free
// name. InvalidUrl for an address that is no absolute URL.
CoreResult<Download> address_download_record(const HttpClient& client, BatchDownloadRequest& entry,
                                             const std::filesystem::path& destination,
                                             const Uuid& queue_id,
                                             const std::optional<Uuid>& category_id);

}  // namespace velmora
