/*
 * Builds each answer member by member in an ordered object, because a plain JSON object would sort
 * the keys by name.
 */
#include "apps/desktop/server/api_response.hpp"

#include <nlohmann/json.hpp>

#include "types/json_reader.hpp"

namespace velmora {

namespace {

// Yields an explicit null for a missing text, so the key is present either way.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ServerAnswer write_api_response(const ApiResponse& response) {
  nlohmann::ordered_json out;
  out["success"] = response.success;
  out["error"] = optional_text(response.error);
  return json_answer(json_text(out));
}

ServerAnswer write_media_download_response(const MediaDownloadResponse& response) {
  nlohmann::ordered_json out;
  out["success"] = response.success;
  out["download_id"] = optional_text(response.download_id);
  out["error"] = optional_text(response.error);
  return json_answer(json_text(out));
}

}  // namespace velmora
