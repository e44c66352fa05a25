/*
 * Turns JSON arguments into typed records, one ObjectReader per object. Field reads hand back
 * plain values, so a record counts as read only once finish() has returned its result. Readers
 * nest: a batch request passes read_probed_info along for its inner object.
 */
#include "types/command_args.hpp"

namespace velmora {

JsonResult<ProbedInfo> read_probed_info(const nlohmann::json& value) {
  ObjectReader in(value, "ProbedInfo");
  ProbedInfo info;
  info.final_url = in.optional("final_url", read_string);
  info.size = in.optional("size", read_u64);
  info.filename = in.optional("filename", read_string);
  info.resumable = in.optional("resumable", read_bool);
  return in.finish(std::move(info));
}

JsonResult<std::optional<ProbedInfo>> read_optional_probed_info(const nlohmann::json& value) {
  return read_nullable(value, read_probed_info);
}

JsonResult<BatchDownloadRequest> read_batch_download_request(const nlohmann::json& value) {
  ObjectReader in(value, "BatchDownloadRequest");
  BatchDownloadRequest request;
  request.url = in.required("url", read_string);
  request.probed_info = in.optional("probed_info", read_probed_info);
  request.cookies = in.optional("cookies", read_string);
  request.referrer = in.optional("referrer", read_string);
  return in.finish(std::move(request));
}

JsonResult<DownloadUpdates> read_download_updates(const nlohmann::json& value) {
  ObjectReader in(value, "DownloadUpdates");
  DownloadUpdates updates;
  // Three cases stay apart here: a missing key leaves the outer optional empty, null sets it with
  // an empty inner one, and 5 sets both. The two fields read with optional() below cannot tell
  // null from a missing key.
  updates.speed_limit = in.nullable("speed_limit", read_u64);
  updates.category_id = in.nullable("category_id", read_string);
  updates.destination = in.optional("destination", read_string);
  updates.queue_id = in.optional("queue_id", read_string);
  return in.finish(std::move(updates));
}

}  // namespace velmora
