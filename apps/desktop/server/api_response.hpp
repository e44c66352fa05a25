#pragma once

// The JSON answers of the browser API. Each is written compactly with its
// members in declaration order.

#include <optional>
#include <string>

#include "apps/desktop/server/http_exchange.hpp"

namespace velmora {

struct ApiResponse {
  bool success = true;
  std::optional<std::string> error;

  static ApiResponse ok() { return {true, std::nullopt}; }
  static ApiResponse failure(std::string text) { return {false, std::move(text)}; }
};

struct MediaDownloadResponse {
  bool success = true;
  std::optional<std::string> download_id;  // always null: the route starts nothing
  std::optional<std::string> error;
};

ServerAnswer write_api_response(const ApiResponse& response);
ServerAnswer write_media_download_response(const MediaDownloadResponse& response);

}  // namespace velmora
