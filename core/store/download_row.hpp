#pragma once

// Conversions between the rows of `downloads`/`segments` and the records.

#include <SQLiteCpp/Statement.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/store/row_reader.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// The columns of a `downloads` result, found by name once per query (so the
// order of the table's columns does not matter).
struct DownloadColumns {
  explicit DownloadColumns(const SQLite::Statement& query);
  ColumnRef status, id, url, final_url, filename, destination, size, downloaded, queue_id,
      category_id, color, error, speed_limit, created_at, completed_at, retry_count, cookies,
      referrer, saved_without_sound;
};

// The record of the current `downloads` row of `row`, with `segments` as its
// segment list. UnknownError when `id` or `queue_id` is not a UUID,
// `created_at` not an RFC 3339 time, or a column holds another storage class
// than the schema's.
CoreResult<Download> download_from_row(SQLite::Statement& row, const DownloadColumns& columns,
                                       std::vector<Segment> segments);

struct SegmentColumns {
  explicit SegmentColumns(const SQLite::Statement& query);
  ColumnRef download_id, segment_index, start_byte, end_byte, downloaded_bytes, complete;
};

// The segment of the current `segments` row of `row`.
CoreResult<Segment> segment_from_row(SQLite::Statement& row, const SegmentColumns& columns);

// The destination as the store writes it: byte sequences that are not
// UTF-8 become U+FFFD, one for each maximal ill-formed part.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velmora
