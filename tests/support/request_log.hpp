#pragma once

// What a loopback server saw: every request exactly as the client wrote it,
// so tests can assert on header names, order and values.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testkit {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method{};
  std::string target{};   // as sent: origin form, absolute form or authority form
  unsigned version = 11;  // 10 or 11
  HeaderList headers{};   // in order, names as sent
  std::string body{};
  std::uint64_t connection = 0;   // 1-based id of the connection it came on
  std::size_t on_connection = 0;  // 1-based position on that connection

  // The first value of a header, names compared without case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  std::vector<std::string> header_names() const;
  // The target's path: no query, and for an absolute-form target no origin.
  std::string path() const;
  bool wants_keep_alive() const;
};

bool equals_ignoring_case(std::string_view a, std::string_view b);

class RequestLog {
 public:
  // Records the request; returns the number of requests recorded so far.
  std::size_t record(RecordedRequest request);
  std::vector<RecordedRequest> snapshot() const;
  std::size_t size() const;
  // True once at least `count` requests are recorded (since the last
  // clear); false at the timeout.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grew_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace velmora::testkit
