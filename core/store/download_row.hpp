#pragma once

// Conversions between the rows of `downloads`/`segments` and the records.

#include <SQLiteCpp/Statement.h>

#include <string>
#include <string_view>
#include <vector>

#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// The record of the current `downloads` row of `row`, with `segments` as its
// segment list. Columns are found by name. UnknownError when `id` or
// `queue_id` is not a UUID, `created_at` not an RFC 3339 time, or a column
// holds another storage class than the schema's.
CoreResult<Download> download_from_row(SQLite::Statement& row, std::vector<Segment> segments);

// The segment of the current `segments` row of `row`.
CoreResult<Segment> segment_from_row(SQLite::Statement& row);

// The destination as the store writes it: byte sequences that are not
// UTF-8 become U+FFFD, one for each maximal ill-formed part.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velmora
