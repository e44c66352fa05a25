#pragma once

// Writes of single columns of a stored download, for changes the user makes
// to one field. A running download's task keeps saving its whole record
// (progress, segments, status); writing only the column the user changed
// never puts back an older progress or status over the task's.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/uuid.hpp"

namespace velmora {

// Each answers whether a row with that id was there to change.
CoreResult<bool> update_download_category(Persistence& store, const Uuid& id,
                                          const std::optional<Uuid>& category_id);
CoreResult<bool> update_download_destination(Persistence& store, const Uuid& id,
                                             const std::filesystem::path& destination);
CoreResult<bool> update_download_queue(Persistence& store, const Uuid& id, const Uuid& queue_id);

// Every download of queue `from` moves to queue `to`; answers how many did.
CoreResult<std::size_t> move_queue_downloads(Persistence& store, const Uuid& from, const Uuid& to);

}  // namespace velmora
