#pragma once

// Narrow writes the download manager needs beside the store's whole-record
// ones. A running download's task keeps writing its own row (progress,
// segments, its final status); these statements touch only the columns
// they are about, and the status writes can refuse to replace an outcome
// the task has already stored, so a late pause or resume never rolls back
// a finished download.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Sets status and error (no text clears it) unless the stored status is one
// of `keep`. True when the row was written; false when it holds one of
// `keep` or does not exist. Never writes Completed (nothing here completes
// a download), so `completed_at` is left alone.
CoreResult<bool> update_status_unless(Persistence& store, const Uuid& id, DownloadStatus status,
                                      const std::optional<std::string>& error,
                                      const std::vector<DownloadStatus>& keep);

// Sets only the `speed_limit` column (no value stores NULL). False when no
// row has that id.
CoreResult<bool> update_speed_limit(Persistence& store, const Uuid& id,
                                    std::optional<std::uint64_t> speed_limit);

// The stored status alone; nullopt when no row has that id. A status text
// the record type does not know is a DatabaseError.
CoreResult<std::optional<DownloadStatus>> get_download_status(Persistence& store, const Uuid& id);

// The stored statuses of `ids` by one query per hundred ids; an id the
// store lacks is left out.
CoreResult<std::map<Uuid, DownloadStatus>> get_download_statuses(Persistence& store,
                                                                 const std::vector<Uuid>& ids);

}  // namespace velmora
