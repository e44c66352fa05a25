/*
 * Turns a connection's byte stream into recorded requests, with helpers for reason phrases and
 * base64. next() parses what is buffered before it reads more, and bytes past a finished request
 * stay in `buffer_` for the following next() or for take_buffered().
 */
#include "tests/support/http_wire.hpp"

#include <array>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace velmora::testkit {
namespace http = boost::beast::http;

std::optional<RecordedRequest> RequestReader::next() {
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(64 * 1024);
  parser.body_limit(8 * 1024 * 1024);
  std::array<char, 16 * 1024> chunk{};
  for (;;) {
    if (!buffer_.empty()) {
      boost::beast::error_code error;
      const std::size_t used =
          parser.put(boost::asio::const_buffer(buffer_.data(), buffer_.size()), error);
      buffer_.erase(0, used);
      // need_more only means the buffer ends mid-element: the unused bytes stay and are offered
      // again with the next chunk.
      if (error && error != http::error::need_more) return std::nullopt;
      if (parser.is_done()) break;
      // The parser moved on, so what is left is tried before a read that may block.
      if (!error && used > 0) continue;
    }
    const std::size_t got = connection_.read_some(chunk);
    if (got == 0) return std::nullopt;
    buffer_.append(chunk.data(), got);
  }

  const auto& message = parser.get();
  RecordedRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version();
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  request.connection = connection_.id();
  // Counts from 1.
  request.on_connection = ++requests_;
  return request;
}

std::string RequestReader::take_buffered() {
  // Leaves the buffer empty, so a later next() can't parse these bytes as a request.
  return std::exchange(buffer_, {});
}

std::string reason_phrase(int status) {
  const auto code = http::int_to_status(static_cast<unsigned>(status));
  if (code == http::status::unknown) return "Unknown";
  return std::string(http::obsolete_reason(code));
}

std::string base64_encode(std::string_view data) {
  namespace base64 = boost::beast::detail::base64;
  // Room for padded output: 5 bytes need 8 characters.
  std::string out(base64::encoded_size(data.size()), '\0');
  out.resize(base64::encode(out.data(), data.data(), data.size()));
  return out;
}

}  // namespace velmora::testkit
