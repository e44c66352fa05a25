#pragma once

// Records that arrive as JSON arguments of the page's download commands.
// They are only ever read.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "types/json_reader.hpp"

namespace velmora {

// What the page learned when it probed an address before adding it.
struct ProbedInfo {
  std::optional<std::string> final_url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> filename;
  // Whether the server served byte ranges. With a size, a started batch
  // entry is planned from it and its transfer asks the server nothing more
  // before its segments: the review has asked already.
  std::optional<bool> resumable;

  bool operator==(const ProbedInfo&) const = default;
};

// One address of a batch add.
struct BatchDownloadRequest {
  std::string url;
  std::optional<ProbedInfo> probed_info;
  // What a browser handed the link over with: sent as Cookie and Referer
  // with every request of the download.
  std::optional<std::string> cookies;
  std::optional<std::string> referrer;

  bool operator==(const BatchDownloadRequest&) const = default;
};

// The changes asked for on a stored download. The outer optional is "the
// key was given"; for speed_limit and category_id the inner one tells null
// (remove the value) from a new value.
struct DownloadUpdates {
  std::optional<std::optional<std::uint64_t>> speed_limit;
  // The category id as text; the update command parses it.
  std::optional<std::optional<std::string>> category_id;
  std::optional<std::string> destination;  // null reads as absent
  // The queue to move the download to, as text; null reads as absent.
  std::optional<std::string> queue_id;

  bool operator==(const DownloadUpdates&) const = default;
};

// Every key may be absent; null reads as absent.
JsonResult<ProbedInfo> read_probed_info(const nlohmann::json& value);
// A null argument as a whole reads as no probe information.
JsonResult<std::optional<ProbedInfo>> read_optional_probed_info(const nlohmann::json& value);
// "url" is required; "probed_info" may be absent or null.
JsonResult<BatchDownloadRequest> read_batch_download_request(const nlohmann::json& value);
JsonResult<DownloadUpdates> read_download_updates(const nlohmann::json& value);

}  // namespace velmora
