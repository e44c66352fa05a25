#pragma once

// The server's view of one HTTP request and answer, free of Beast: the
// routes, the guards and the WebSocket handshake checks work on these and
// are tested without a socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class BodyState {
  complete,   // read in full (possibly empty)
  too_large,  // over the body limit; not read further
  failed,     // could not be read in full; `body_error` says why
};

struct ServerRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // path and query, as sent
  unsigned version = 11;
  HeaderList headers;  // in arrival order; names as sent
  std::string body;
  BodyState body_state = BodyState::complete;
  std::string body_error;
  std::string peer;  // "127.0.0.1:54321", for log lines

  // The first header of that name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  std::string_view path() const;  // the target before any "?"
};

struct ServerAnswer {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  // Sent without its body (HEAD); the length still says what GET would send.
  bool head_only = false;
  // The connection is handed to the WebSocket layer after the 101.
  bool upgrade = false;

  void set_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr const char* text_plain_utf8 = "text/plain; charset=utf-8";
inline constexpr const char* application_json = "application/json";

ServerAnswer text_answer(unsigned status, std::string body);
ServerAnswer json_answer(std::string body);
ServerAnswer empty_answer(unsigned status);

}  // namespace velmora
