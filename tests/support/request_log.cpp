/*
 * Keeps the requests a server records and lets tests copy, count or wait for them, with one mutex
 * around each access to the list. The helpers on a recorded request interpret its headers and
 * target on demand and leave the stored text as it was.
 */
#include "tests/support/request_log.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::testkit {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because tolower() is undefined for negative values, which a
           // plain char can hold.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
    return equals_ignoring_case(h.first, name);
  }));
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  names.reserve(headers.size());
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

std::string RecordedRequest::path() const {
  std::string_view rest = target;
  if (const auto scheme = rest.find("://");
      scheme != std::string_view::npos && rest.front() != '/') {
    rest.remove_prefix(scheme + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

// Collects tokens from every Connection header before deciding, since "close" wins wherever it
// stands: "keep-alive, close" gives false. With neither token, version 11 stays open and version
// 10 does not.
bool RecordedRequest::wants_keep_alive() const {
  bool close = false;
  bool keep_alive = false;
  for (const auto& [key, value] : headers) {
    if (!equals_ignoring_case(key, "Connection")) continue;
    std::string_view tokens = value;
    while (!tokens.empty()) {
      const auto comma = tokens.find(',');
      std::string_view token = tokens.substr(0, comma);
      // Without a comma the token above took all that was left, so emptying the rest ends the
      // loop.
      tokens = comma == std::string_view::npos ? std::string_view() : tokens.substr(comma + 1);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
        token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
      if (equals_ignoring_case(token, "close")) close = true;
      if (equals_ignoring_case(token, "keep-alive")) keep_alive = true;
    }
  }
  if (close) return false;
  return version >= 11 || keep_alive;
}

std::size_t RequestLog::record(RecordedRequest request) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // Read under the same lock as the insertion, so threads recording at once get different
    // counts.
    count = requests_.size();
  }
  grew_.notify_all();
  return count;
}

std::vector<RecordedRequest> RequestLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool RequestLog::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Requests already recorded count, so this returns at once when there are enough; a count of 0
  // never waits.
  return grew_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace velmora::testkit
