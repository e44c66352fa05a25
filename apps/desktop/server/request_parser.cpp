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
  if (is_folded(name_text)) {
    ec = http::error::bad_field;
    return;
  }
  // No route reads a trailer: dropped, they cost nothing however many.
  if (is_header_done()) return;
  guarded(ec, [&] { message_.insert(name, name_text, value); });
}

// Beast joins a folded line to the field before it ("chunked" and " gzip"
// on the next line become "chunked gzip"), a reading a proxy before us may
// not share: what it takes for a body we could take for a request. No
// browser folds a line, so a fold is refused (RFC 9112 5.2) in the headers
// and in a trailer. `name_text` lies in the bytes Beast reads the field
// from, which it has checked up to the first byte past the field's line
// end: a field's value holds no CR, so the first CR after the name ends its
// first line, and a space or tab after that line end folds it.
bool RequestParser::is_folded(string_view name_text) {
  const char* at = name_text.data() + name_text.size();
  while (*at != '\r') ++at;
  return at[2] == ' ' || at[2] == '\t';
}

void RequestParser::on_header_impl(error_code& ec) {
  if (message_.count(http::field::transfer_encoding) == 0) return;
  // A body framed by a coding other than chunked, last, has no end we can
  // find: read on, its bytes would pass for the next request (RFC 9112
  // 6.3). HTTP/1.0 has no transfer codings at all: a peer or proxy that
  // speaks it frames the body otherwise (RFC 9112 6.1).
  if (!chunked() || message_.version() < 11) ec = http::error::bad_transfer_encoding;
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
