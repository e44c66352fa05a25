#pragma once

// The download record, its byte-range segments and its status, with their
// JSON forms. A Download is a plain value: whoever keeps one beyond a call
// takes its own copy.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_reader.hpp"
#include "types/time_text.hpp"
#include "types/uuid.hpp"

namespace velmora {

enum class DownloadStatus {
  Pending,
  Downloading,
  Paused,
  Completed,
  Failed,
  Queued,
  Cancelled,
  Deleted,
};

// "Pending" ... "Deleted", as log lines show it.
const char* download_status_name(DownloadStatus status);
// "pending" ... "deleted", as JSON and the database write it.
const char* download_status_text(DownloadStatus status);
// Exactly one of the eight lower-case texts; anything else is nullopt.
std::optional<DownloadStatus> parse_download_status(std::string_view text);
// A status in a failed test check: its name, not its number.
void PrintTo(DownloadStatus status, std::ostream* out);

// The end of a segment whose size is not yet known.
inline constexpr std::uint64_t unknown_segment_end = std::numeric_limits<std::uint64_t>::max();

struct Segment {
  std::uint32_t index = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  std::uint64_t downloaded = 0;
  bool complete = false;

  bool operator==(const Segment&) const = default;
};

struct Download {
  Uuid id{};
  std::string url;
  std::optional<std::string> final_url;
  std::string filename;
  std::filesystem::path destination;
  std::optional<std::uint64_t> size;
  std::uint64_t downloaded = 0;
  DownloadStatus status = DownloadStatus::Pending;
  std::vector<Segment> segments;
  Uuid queue_id{};
  std::optional<Uuid> category_id;
  std::optional<std::string> color;
  std::optional<std::string> error;
  std::optional<std::uint64_t> speed_limit;
  UtcTime created_at{};
  std::optional<UtcTime> completed_at;
  std::uint32_t retry_count = 0;
  std::optional<std::string> cookies;
  // The page the download was handed over from, sent as Referer with every
  // request of the transfer. Kept in the store but not in the JSON form:
  // neither the page nor the browser API has a use for it.
  std::optional<std::string> referrer;
  // A stream kept without the sound it has: why, as one of the texts
  // below, which the page words in its language. In the JSON form only
  // when present, so every other record keeps the 18 keys peers know.
  std::optional<std::string> saved_without_sound;

  bool operator==(const Download&) const = default;
};

// Why a stream's separate sound is not in its file.
inline constexpr const char* kSoundNoFfmpeg = "no_ffmpeg";      // nothing could join it
inline constexpr const char* kSoundJoinFailed = "join_failed";  // ffmpeg could not join it
inline constexpr const char* kSoundUnreadable = "unreadable";   // the reader cannot fetch it

// A Pending record with a new id, created now, whose provisional file name
// is the text after the last "/" of `url` (the whole text without one).
Download new_download(std::string url, std::filesystem::path destination, Uuid queue_id);

// A deep copy; the record owns all its data, so this is a plain copy.
Download clone_download(const Download& download);

// The path as UTF-8 text, or nullopt when its bytes are not valid UTF-8.
std::optional<std::string> utf8_path_text(const std::filesystem::path& path);

// The error of writing a record whose destination is not valid UTF-8.
inline constexpr std::string_view invalid_utf8_path_message =
    "path contains invalid UTF-8 characters";

// ---- Writing ---------------------------------------------------------------

nlohmann::json download_status_to_json_value(DownloadStatus status);

// The 18 keys (every member but `referrer`) in declaration order, then
// `saved_without_sound` when present, as commands and server answers write
// it.
JsonResult<nlohmann::ordered_json> download_to_ordered_json(const Download& download);
// Compact JSON text of download_to_ordered_json().
JsonResult<std::string> serialize_download(const Download& download);
// The same keys and values as a generic value (keys sorted), for event
// payloads and the export document.
JsonResult<nlohmann::json> download_to_json_value(const Download& download);

nlohmann::ordered_json segment_to_ordered_json(const Segment& segment);

// ---- Reading ---------------------------------------------------------------

JsonResult<DownloadStatus> deserialize_download_status(const nlohmann::json& value);
JsonResult<Segment> read_segment(const nlohmann::json& value);
// A JSON array of segment objects; one bad element fails the whole list.
JsonResult<std::vector<Segment>> deserialize_segment_from_value(const nlohmann::json& value);
JsonResult<Download> read_download(const nlohmann::json& value);
// Strict JSON text (see parse_json_strict) read as a Download.
JsonResult<Download> read_download_text(std::string_view text);

}  // namespace velmora
