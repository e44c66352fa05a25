#pragma once

// Follows the frames a WebSocket peer sends, as its bytes are read, to find
// a close frame whose reason is not UTF-8. The WebSocket layer answers such
// a close with 1002 (protocol error); RFC 6455 asks for 1007 (data that
// does not match its type, 7.4.1), as the layer itself answers a text
// message that is not UTF-8. Beast-free, so it is tested without a socket.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class WsCloseWatch {
 public:
  // The next bytes the peer sent, in order.
  void feed(std::string_view bytes);
  // The peer's close frame carried a code RFC 6455 defines and a reason
  // that is not UTF-8.
  bool bad_close_reason() const { return bad_close_reason_; }

 private:
  void start_payload();
  void end_frame();

  std::string header_;  // the frame's header while it comes in (2 to 14 bytes)
  bool in_payload_ = false;
  bool is_close_ = false;
  bool masked_ = false;
  std::array<unsigned char, 4> mask_{};
  std::uint64_t remaining_ = 0;  // payload bytes still to come
  std::uint64_t offset_ = 0;     // payload bytes seen, for the mask
  std::string close_payload_;
  bool closed_ = false;  // nothing after a close frame counts
  bool bad_close_reason_ = false;
};

// The close codes RFC 6455 defines for a peer to send (7.4.1), and the
// ranges it leaves to registered and private use (7.4.2). 1012 and 1013,
// registered later without a specification, are not among them.
bool defined_close_code(std::uint16_t code);

}  // namespace velmora
