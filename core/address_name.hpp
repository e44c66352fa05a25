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

class Core;

// The name an add saves a file the page names under, before any free-name
// search: the first of `names` that the file-name rules leave a name of
// (each as an add would make it safe), else the name the address itself
// gives, else "download". No request is made.
std::string offered_file_name(const std::vector<std::string>& names, std::string_view url);

// A file the page is about to add, asked about before it shows its name:
// the names it would send, best first (a typed name, a browser's, the
// probe's), and the address whose own name stands in when none of them
// leaves a usable name. `alone`: the file is not added with the others
// asked about together (an unchecked entry of a batch), so their names do
// not number it, nor it theirs.
struct FileNameQuestion {
  std::vector<std::string> names;
  std::string url;
  bool alone = false;
};

// `name`, the name the page sends (offered_file_name), and `saved_as`, that
// name made free in the folder as an add or a batch makes it: free of the
// disk, the stored downloads and the names chosen before it in the same
// question.
struct SavedName {
  std::string name;
  std::string saved_as;
};

// The names each file would be saved under if added now into `destination`
// (as Core::add_folder names it). Stores and reserves nothing. Fails only
// for a folder add_folder refuses.
CoreResult<std::vector<SavedName>> saved_names(const Core& core,
                                               const std::vector<FileNameQuestion>& files,
                                               const std::filesystem::path& destination);

// The Queued record of a plain address as an add stores it, with what the
// page probed laid over it (a probed name, made safe, wins over the
// address's own, and no name probe is made then), not yet given a free
// name. InvalidUrl for an address that is no absolute URL.
CoreResult<Download> address_download_record(const HttpClient& client, BatchDownloadRequest& entry,
                                             const std::filesystem::path& destination,
                                             const Uuid& queue_id,
                                             const std::optional<Uuid>& category_id);

}  // namespace velmora
