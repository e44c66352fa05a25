#pragma once

// Beast's own request parser keeps every field in `basic_fields`, which
// throws std::length_error for a name or value of 65,534 bytes or more.
// The header limit keeps such a field out of the headers, but a chunked
// body's trailer has no limit of its own, and an exception thrown inside
// a read ends the network thread and with it the program. This parser
// turns every such failure into an error of the read.

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace velmora {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using Message = boost::beast::http::request<boost::beast::http::string_body>;

  Message& get() { return message_; }
  const Message& get() const { return message_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view method_text, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view name_text, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view bytes, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view bytes, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  static bool is_folded(string_view name_text);

  Message message_;
};

}  // namespace velmora
