#pragma once

// The HTTP/1.x parsing shared by the loopback fixtures. Beast lives only in
// http_wire.cpp: its templates are slow to compile and nothing else needs them.

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/loopback_listener.hpp"
#include "tests/support/request_log.hpp"

namespace velmora::testkit {

class RequestReader {
 public:
  explicit RequestReader(Connection& connection) : connection_(connection) {}

  // The next request; nullopt at the end of the stream, on stop, or when the
  // bytes are not a well-formed request (the caller then closes).
  std::optional<RecordedRequest> next();
  // Bytes that arrived after the last request, such as the first bytes of a
  // tunnel after CONNECT.
  std::string take_buffered();

 private:
  Connection& connection_;
  std::string buffer_;
  std::size_t requests_ = 0;
};

// Standard reason phrase of a status code ("Partial Content"); "Unknown" for
// codes without one.
std::string reason_phrase(int status);

std::string base64_encode(std::string_view data);

}  // namespace velmora::testkit
