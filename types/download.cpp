/*
 * Converts Download and Segment records to JSON and back, and status values to their two
 * spellings. Writing a download checks the destination's encoding first and can fail there;
 * reading goes through ObjectReader, field by field, with finish() giving the verdict. The keys
 * are spelled out once in the writers and once in the readers, so a new field needs both. Status
 * conversion rests on one table whose row order matters.
 */
#include "types/download.hpp"

#include <array>
#include <ostream>

#include "types/utf8.hpp"

namespace velmora {

namespace {

struct StatusNames {
  DownloadStatus status;
  const char* name;
  const char* text;
};

// Row order is part of the contract: names_of uses the enum's number as the row, so Pending must
// be 0 and Deleted 7, and a moved row would give wrong names without an error.
constexpr std::array<StatusNames, 8> status_names{{
    {DownloadStatus::Pending, "Pending", "pending"},
    {DownloadStatus::Downloading, "Downloading", "downloading"},
    {DownloadStatus::Paused, "Paused", "paused"},
    {DownloadStatus::Completed, "Completed", "completed"},
    {DownloadStatus::Failed, "Failed", "failed"},
    {DownloadStatus::Queued, "Queued", "queued"},
    {DownloadStatus::Cancelled, "Cancelled", "cancelled"},
    {DownloadStatus::Deleted, "Deleted", "deleted"},
}};

// The status must be one of the table's eight, since operator[] does not check the index.
const StatusNames& names_of(DownloadStatus status) {
  return status_names[static_cast<std::size_t>(status)];
}

template <typename Json, typename T>
Json optional_value(const std::optional<T>& value) {
  // Both branches are spelled as Json because the conditional operator needs a common type. An
  // empty optional becomes null, so the key stays present.
  return value ? Json(*value) : Json(nullptr);
}

template <typename Json>
Json optional_uuid(const std::optional<Uuid>& id) {
  return id ? Json(uuid_text(*id)) : Json(nullptr);
}

template <typename Json>
Json optional_time(const std::optional<UtcTime>& time) {
  return time ? Json(json_time_text(*time)) : Json(nullptr);
}

template <typename Json>
Json segment_json(const Segment& segment) {
  Json out = Json::object();
  out["index"] = segment.index;
  out["start"] = segment.start;
  out["end"] = segment.end;
  out["downloaded"] = segment.downloaded;
  out["complete"] = segment.complete;
  return out;
}

// One writer for both forms: ordered_json keeps the insertion (declaration)
// order, json sorts the keys itself.
template <typename Json>
JsonResult<Json> download_json(const Download& d) {
  // A native path may hold bytes that are not UTF-8, which JSON strings must be, so the whole
  // record is refused before its object is built.
  auto destination = utf8_path_text(d.destination);
  if (!destination) return fail(JsonError{std::string(invalid_utf8_path_message)});
  Json segments = Json::array();
  for (const auto& segment : d.segments) segments.push_back(segment_json<Json>(segment));

  Json out = Json::object();
  out["id"] = uuid_text(d.id);
  out["url"] = d.url;
  out["final_url"] = optional_value<Json>(d.final_url);
  out["filename"] = d.filename;
  out["destination"] = *destination;
  out["size"] = optional_value<Json>(d.size);
  out["downloaded"] = d.downloaded;
  out["status"] = download_status_text(d.status);
  out["segments"] = std::move(segments);
  out["queue_id"] = uuid_text(d.queue_id);
  out["category_id"] = optional_uuid<Json>(d.category_id);
  out["color"] = optional_value<Json>(d.color);
  out["error"] = optional_value<Json>(d.error);
  out["speed_limit"] = optional_value<Json>(d.speed_limit);
  out["created_at"] = json_time_text(d.created_at);
  out["completed_at"] = optional_time<Json>(d.completed_at);
  out["retry_count"] = d.retry_count;
  out["cookies"] = optional_value<Json>(d.cookies);
  // Unlike the other optional fields, this key is left out when empty instead of being written as
  // null.
  if (d.saved_without_sound) out["saved_without_sound"] = *d.saved_without_sound;
  return out;
}

JsonResult<std::filesystem::path> read_path(const nlohmann::json& value) {
  auto text = read_string(value);
  if (!text.ok()) return fail(std::move(text).error());
  return std::filesystem::path(std::move(text).value());
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints "Paused"
// instead of a number or raw bytes.
void PrintTo(DownloadStatus status, std::ostream* out) {
  *out << download_status_name(status);
}

const char* download_status_name(DownloadStatus status) {
  return names_of(status).name;
}

const char* download_status_text(DownloadStatus status) {
  return names_of(status).text;
}

// Matches the lowercase text exactly: "paused" is found, "Paused" gives nullopt.
std::optional<DownloadStatus> parse_download_status(std::string_view text) {
  for (const auto& entry : status_names) {
    if (text == entry.text) return entry.status;
  }
  return std::nullopt;
}

Download new_download(std::string url, std::filesystem::path destination, Uuid queue_id) {
  Download d;
  const auto slash = url.rfind('/');
  d.filename = slash == std::string::npos ? url : url.substr(slash + 1);
  d.id = new_uuid_v4();
  d.created_at = utc_now();
  d.url = std::move(url);
  d.destination = std::move(destination);
  d.queue_id = queue_id;
  d.status = DownloadStatus::Pending;
  return d;
}

// Copies the id as well, so the clone stands for the same download; new_download is what draws a
// fresh id.
Download clone_download(const Download& download) {
  return download;
}

std::optional<std::string> utf8_path_text(const std::filesystem::path& path) {
  // native() is a std::string on POSIX systems, so the bytes are checked and returned without
  // conversion.
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

nlohmann::json download_status_to_json_value(DownloadStatus status) {
  return download_status_text(status);
}

JsonResult<nlohmann::ordered_json> download_to_ordered_json(const Download& download) {
  return download_json<nlohmann::ordered_json>(download);
}

// Goes through the ordered form, so that keys keep the order in which download_json writes them.
JsonResult<std::string> serialize_download(const Download& download) {
  auto value = download_to_ordered_json(download);
  if (!value.ok()) return fail(std::move(value).error());
  return json_text(value.value());
}

JsonResult<nlohmann::json> download_to_json_value(const Download& download) {
  return download_json<nlohmann::json>(download);
}

nlohmann::ordered_json segment_to_ordered_json(const Segment& segment) {
  return segment_json<nlohmann::ordered_json>(segment);
}

JsonResult<DownloadStatus> deserialize_download_status(const nlohmann::json& value) {
  // The position in this list picks the row in status_names, so both must keep the same order:
  // "failed" is at 4 and row 4 is Failed.
  auto index = read_variant_name(value, {"pending", "downloading", "paused", "completed", "failed",
                                         "queued", "cancelled", "deleted"});
  if (!index.ok()) return fail(std::move(index).error());
  return status_names[index.value()].status;
}

JsonResult<Segment> read_segment(const nlohmann::json& value) {
  ObjectReader in(value, "Segment");
  Segment segment;
  segment.index = in.required("index", read_u32);
  segment.start = in.required("start", read_u64);
  segment.end = in.required("end", read_u64);
  segment.downloaded = in.required("downloaded", read_u64);
  segment.complete = in.required("complete", read_bool);
  return in.finish(segment);
}

JsonResult<std::vector<Segment>> deserialize_segment_from_value(const nlohmann::json& value) {
  return read_array(value, read_segment);
}

JsonResult<Download> read_download(const nlohmann::json& value) {
  ObjectReader in(value, "Download");
  Download d;
  d.id = in.required("id", read_uuid);
  d.url = in.required("url", read_string);
  d.final_url = in.optional("final_url", read_string);
  d.filename = in.required("filename", read_string);
  d.destination = in.required("destination", read_path);
  d.size = in.optional("size", read_u64);
  d.downloaded = in.required("downloaded", read_u64);
  d.status = in.required("status", deserialize_download_status);
  d.segments = in.required("segments", deserialize_segment_from_value);
  d.queue_id = in.required("queue_id", read_uuid);
  d.category_id = in.optional("category_id", read_uuid);
  d.color = in.optional("color", read_string);
  d.error = in.optional("error", read_string);
  d.speed_limit = in.optional("speed_limit", read_u64);
  d.created_at = in.required("created_at", read_time);
  d.completed_at = in.optional("completed_at", read_time);
  // Records without this key read as 0 retries instead of being refused.
  d.retry_count = in.or_default("retry_count", read_u32, 0);
  d.cookies = in.optional("cookies", read_string);
  d.saved_without_sound = in.optional("saved_without_sound", read_string);
  return in.finish(std::move(d));
}

JsonResult<Download> read_download_text(std::string_view text) {
  // Malformed text fails here, before a field is read, and the parser's own error goes back to the
  // caller.
  auto value = parse_json_strict(text);
  if (!value.ok()) return fail(std::move(value).error());
  return read_download(value.value());
}

}  // namespace velmora
