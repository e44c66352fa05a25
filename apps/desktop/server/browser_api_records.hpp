#pragma once

// The request records of the browser API: the bodies of "/api/show-dialog",
// "/api/show-dialog/batch" and "/api/media/download". Members are declared
// in the order the array form of a record lists them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/server/json_body_reader.hpp"
#include "core/media/media_protocol.hpp"
#include "types/result.hpp"
#include "types/uuid.hpp"

namespace velmora {

// The engine has a MediaVariant of its own (a rendition it reads from a
// playlist); these records live in their own namespace so the two never
// meet in one program under one name.
namespace browser_api {

// The longest address, cookie text, referrer, file name or page title a
// record takes. Each is copied into the page and kept with the dialog; the
// body limit alone let one request cost tens of megabytes.
inline constexpr std::size_t browser_text_limit = 64 * 1024;

struct ShowDialogRequest {
  std::string url;
  std::optional<std::string> referrer;
  std::optional<std::string> filename;
  std::optional<std::string> cookies;
  // The hand-over's outcome, for a browser that holds its own copy of the
  // download meanwhile (object form only): its id, lower-case hyphenated,
  // and the times in milliseconds since the epoch until which the browser
  // waits for the answer and for the user.
  std::optional<std::string> handover_id;
  std::optional<std::int64_t> answer_by;
  std::optional<std::int64_t> hold_until;
};

struct ShowBatchDialogRequest {
  std::vector<std::string> urls;
  std::optional<std::string> referrer;
  // The Cookie header of each link, in the order of `urls` (null where a
  // link has none; missing at the end means none). Object form only: the
  // array form keeps its two members.
  std::vector<std::optional<std::string>> cookies;

  // The Cookie header of urls[index], when the request gave one.
  std::optional<std::string> cookies_of(std::size_t index) const {
    return index < cookies.size() ? cookies[index] : std::nullopt;
  }
};

struct MediaVariant {
  std::string url;
  std::string label;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint64_t> bandwidth;
  std::optional<std::string> codecs;
  bool audio_only = false;
  std::optional<std::uint64_t> estimated_size;
};

struct DetectedMedia {
  std::string id;
  std::string page_url;
  std::optional<std::string> page_title;
  std::string master_url;
  MediaProtocol protocol = MediaProtocol::direct;
  std::vector<MediaVariant> variants;
  std::optional<std::string> mime_type;
  std::optional<std::string> filename;
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::optional<std::string> cookies;
  std::optional<std::string> referrer;
};

struct MediaDownloadRequest {
  DetectedMedia media;
  std::optional<std::uint64_t> variant_index;
  std::optional<std::string> output_filename;
  std::optional<Uuid> queue_id;
};

// Each reads a whole request body; the error tells 400 from 422 by its fault.
Result<ShowDialogRequest, JsonBodyError> read_show_dialog_request(std::string_view body);
Result<ShowBatchDialogRequest, JsonBodyError> read_show_batch_dialog_request(std::string_view body);
Result<MediaDownloadRequest, JsonBodyError> read_media_download_request(std::string_view body);

// Why a text is no UUID, in the words extension authors see after
// "UUID parsing failed: "; nullopt when it is one.
std::optional<std::string> uuid_parse_failure(std::string_view text);

}  // namespace browser_api

using browser_api::DetectedMedia;
using browser_api::MediaDownloadRequest;
using browser_api::read_media_download_request;
using browser_api::read_show_batch_dialog_request;
using browser_api::read_show_dialog_request;
using browser_api::ShowBatchDialogRequest;
using browser_api::ShowDialogRequest;
using browser_api::uuid_parse_failure;

}  // namespace velmora
