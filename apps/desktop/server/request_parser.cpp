#include "apps/desktop/server/request_parser.hpp"

#include <boost/beast/http/error.hpp>

#include <exception>
#include <new>
#include <stdexcept>

namespace velmora {

namespace http = boost::beast::http;

namespace {

// A field or body that the message cannot hold is the peer's fault: it
// gets 431 or 400 like any other request that is too large or malformed.
template <typename Step>
void guarded(boost::beast::error_code& ec, Step step) {
  try {
    step();
  } catch (const std::length_error&) {
    ec = http::error::header_limit;
  } catch (const std::bad_alloc&) {
    ec = http::error::body_limit;
  } catch (const std::exception&) {
    ec = http::error::bad_field;
  }
}

}  // namespace

void RequestParser::on_request_impl(http::verb method, string_view method_text, string_view target,
                                    int version, error_code& ec) {
  guarded(ec, [&] {
    message_.target(target);
    if (method != http::verb::unknown) {
      message_.method(method);
    } else {
      message_.method_string(method_text);
    }
    message_.version(version);
  });
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_version;  // never called for a request parser
}

void RequestParser::on_field_impl(http::field name, string_view name_text, string_view value,
                                  error_code& ec) {
  // No route reads a trailer: dropped, they cost nothing however many.
  if (is_header_done()) return;
  guarded(ec, [&] { message_.insert(name, name_text, value); });
}

// A body framed by a coding other than chunked, last, has no end we can
// find: read on, its bytes would pass for the next request (RFC 9112 6.3).
void RequestParser::on_header_impl(error_code& ec) {
  if (message_.count(http::field::transfer_encoding) > 0 && !chunked()) {
    ec = http::error::bad_transfer_encoding;
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

std::size_t RequestParser::on_body_impl(string_view bytes, error_code& ec) {
  guarded(ec, [&] { message_.body().append(bytes.data(), bytes.size()); });
  return ec ? 0 : bytes.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view bytes, error_code& ec) {
  return on_body_impl(bytes, ec);
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace velmora
