#pragma once

// A fetcher that answers playlist and manifest requests from a table of
// texts and records what was asked, so the readers are tested without a
// network.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/media/media_text_fetch.hpp"

namespace velmora::testkit {

class FakeMediaFetcher {
 public:
  void serve(const std::string& url, std::string body, unsigned status = 200,
             std::optional<std::string> content_type = std::nullopt) {
    responses_[url] = MediaTextResponse{status, std::move(body), std::move(content_type), {}};
  }

  // Unknown addresses fail like a refused connection.
  MediaTextFetcher fetcher() {
    return [this](const std::string& url) -> CoreResult<MediaTextResponse> {
      requests_.push_back(url);
      const auto it = responses_.find(url);
      if (it == responses_.end()) return fail(CoreError::network("Connection refused"));
      return it->second;
    };
  }

  const std::vector<std::string>& requests() const { return requests_; }

 private:
  std::map<std::string, MediaTextResponse> responses_;
  std::vector<std::string> requests_;
};

}  // namespace velmora::testkit
