/*
 * Turns SQLite rows into Download and Segment records, and makes path bytes fit to be stored as
 * text. A caller builds DownloadColumns or SegmentColumns once from its query and passes it along
 * for each row it steps to, so column names are not searched again per row. Fields go through a
 * RowReader, and the first one that cannot be read ends the conversion with its error. Some values
 * are treated more gently: an unparsable category id or completion time is dropped, and an unknown
 * status becomes Pending.
 */
#include "core/store/download_row.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "core/store/row_reader.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora {

namespace {

// Forwards the error of a read and otherwise yields its value.
#define VELMORA_READ(target, expression)                             \
  auto target##_read = (expression);                                 \
  if (!target##_read) return fail(std::move(target##_read).error()); \
  auto target = std::move(target##_read).value()

// Used for ids a download cannot do without. The error quotes the stored text, so the damaged
// value can be found in the table.
CoreResult<Uuid> required_uuid(const RowReader& reader, ColumnRef column) {
  auto text = reader.text(column);
  if (!text) return fail(std::move(text).error());
  if (auto id = parse_uuid(*text)) return *id;
  return fail(reader.damaged(column.name, fmt::format("is not a UUID: \"{}\"", *text)));
}

}  // namespace

DownloadColumns::DownloadColumns(const SQLite::Statement& query)
    : status(find_column(query, "status")),
      id(find_column(query, "id")),
      url(find_column(query, "url")),
      final_url(find_column(query, "final_url")),
      filename(find_column(query, "filename")),
      destination(find_column(query, "destination")),
      size(find_column(query, "size")),
      downloaded(find_column(query, "downloaded")),
      queue_id(find_column(query, "queue_id")),
      category_id(find_column(query, "category_id")),
      color(find_column(query, "color")),
      error(find_column(query, "error")),
      speed_limit(find_column(query, "speed_limit")),
      created_at(find_column(query, "created_at")),
      completed_at(find_column(query, "completed_at")),
      retry_count(find_column(query, "retry_count")),
      cookies(find_column(query, "cookies")),
      referrer(find_column(query, "referrer")),
      saved_without_sound(find_column(query, "saved_without_sound")) {}

SegmentColumns::SegmentColumns(const SQLite::Statement& query)
    : download_id(find_column(query, "download_id")),
      segment_index(find_column(query, "segment_index")),
      start_byte(find_column(query, "start_byte")),
      end_byte(find_column(query, "end_byte")),
      downloaded_bytes(find_column(query, "downloaded_bytes")),
      complete(find_column(query, "complete")) {}

CoreResult<Download> download_from_row(SQLite::Statement& row, const DownloadColumns& columns,
                                       std::vector<Segment> segments) {
  const RowReader reader(row, "downloads");
  const DownloadColumns& c = columns;
  Download download;

  // The macro declares both status_read and status in this scope, so a name can be used just once
  // per function. It also returns from the function on an error.
  VELMORA_READ(status, reader.text(c.status));
  // Unknown texts, old spellings included, are not worth failing a list for.
  download.status = parse_download_status(status).value_or(DownloadStatus::Pending);

  VELMORA_READ(id, required_uuid(reader, c.id));
  download.id = id;
  VELMORA_READ(url, reader.text(c.url));
  download.url = std::move(url);
  VELMORA_READ(final_url, reader.optional_text(c.final_url));
  download.final_url = std::move(final_url);
  VELMORA_READ(filename, reader.text(c.filename));
  download.filename = std::move(filename);
  VELMORA_READ(destination, reader.text(c.destination));
  download.destination = std::filesystem::path(std::move(destination));
  VELMORA_READ(size, reader.optional_integer(c.size));
  // A NULL size leaves the field unset, which stays distinct from a stored size of 0.
  if (size) download.size = read_u64(*size);
  VELMORA_READ(downloaded, reader.integer(c.downloaded));
  download.downloaded = read_u64(downloaded);
  VELMORA_READ(queue_id, required_uuid(reader, c.queue_id));
  download.queue_id = queue_id;
  VELMORA_READ(category_id, reader.optional_text(c.category_id));
  // A text that is not a UUID gives nullopt, so the download is listed without a category instead
  // of failing as it would for queue_id.
  if (category_id) download.category_id = parse_uuid(*category_id);
  VELMORA_READ(color, reader.optional_text(c.color));
  download.color = std::move(color);
  VELMORA_READ(error, reader.optional_text(c.error));
  download.error = std::move(error);
  VELMORA_READ(speed_limit, reader.optional_integer(c.speed_limit));
  if (speed_limit) download.speed_limit = read_u64(*speed_limit);

  VELMORA_READ(created_at, reader.text(c.created_at));
  const std::optional<UtcTime> created = parse_rfc3339(created_at);
  if (!created) {
    return fail(reader.damaged(c.created_at.name,
                               fmt::format("is not an RFC 3339 time: \"{}\"", created_at)));
  }
  download.created_at = *created;
  VELMORA_READ(completed_at, reader.optional_text(c.completed_at));
  // Unlike created_at, an unreadable completion time leaves the field empty and does not fail the
  // row.
  if (completed_at) download.completed_at = parse_rfc3339(*completed_at);

  VELMORA_READ(retry_count, reader.integer(c.retry_count));
  // The column is a 64-bit integer; the cast keeps its low 32 bits.
  download.retry_count = static_cast<std::uint32_t>(retry_count);
  VELMORA_READ(cookies, reader.optional_text(c.cookies));
  download.cookies = std::move(cookies);
  VELMORA_READ(referrer, reader.optional_text(c.referrer));
  download.referrer = std::move(referrer);
  VELMORA_READ(saved_without_sound, reader.optional_text(c.saved_without_sound));
  download.saved_without_sound = std::move(saved_without_sound);

  download.segments = std::move(segments);
  return download;
}

// Conversion covers the segment's own fields. The owner in download_id is left to the caller,
// which needs it to group the segments.
CoreResult<Segment> segment_from_row(SQLite::Statement& row, const SegmentColumns& columns) {
  const RowReader reader(row, "segments");
  const SegmentColumns& c = columns;
  Segment segment;
  VELMORA_READ(index, reader.integer(c.segment_index));
  segment.index = static_cast<std::uint32_t>(index);
  VELMORA_READ(start, reader.integer(c.start_byte));
  segment.start = read_u64(start);
  VELMORA_READ(end, reader.integer(c.end_byte));
  segment.end = read_u64(end);
  VELMORA_READ(downloaded, reader.integer(c.downloaded_bytes));
  segment.downloaded = read_u64(downloaded);
  VELMORA_READ(complete, reader.integer(c.complete));
  segment.complete = complete != 0;
  return segment;
}

#undef VELMORA_READ

// Walks the bytes one sequence at a time. The lead byte fixes the expected length, the loop below
// counts how many bytes really fit, and the result is either copied whole or replaced by one
// U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence and the range its second byte must fall in
    // (which excludes overlong forms, surrogates and values past U+10FFFF).
    std::size_t length = 0;
    // Some lead bytes narrow the second byte's range. After E0 it must be at least A0, so E0 80 is
    // refused as overlong; after ED it is at most 9F, which shuts out surrogates.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    }
    // No branch matched: the byte is a lone continuation byte (80 to BF), or C0, C1 or F5 to FF,
    // which cannot start a sequence.
    if (length == 0) {
      text.append(replacement);
      ++i;
      continue;
    }
    // Starts at 1 because the lead byte is already accepted. The loop also stops at the end of the
    // input, so a cut-off sequence is treated like a broken one.
    std::size_t valid = 1;
    while (valid < length && i + valid < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + valid]);
      const unsigned char min = valid == 1 ? low : 0x80;
      const unsigned char max = valid == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++valid;
    }
    if (valid == length) {
      text.append(bytes.substr(i, length));
    } else {
      text.append(replacement);
    }
    // Moves past the accepted bytes only, so the byte that broke the sequence is looked at again
    // as a lead. For E2 82 41, valid ends at 2, one U+FFFD is written, and 41 is then kept as "A".
    i += valid;
  }
  return text;
}

}  // namespace velmora
