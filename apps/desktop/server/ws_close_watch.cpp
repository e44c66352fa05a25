/*
 * Parses the peer's byte stream frame by frame, in whatever pieces it arrives. feed() gathers a
 * header byte by byte, start_payload() decodes it, feed() then counts off the payload, unmasking
 * and keeping it for a close frame, and end_frame() judges what was kept. All progress lives in
 * members, so a frame may be split anywhere between calls, but the bytes must come in order and
 * without gaps.
 */
#include "apps/desktop/server/ws_close_watch.hpp"

#include <algorithm>

#include "types/utf8.hpp"

namespace velmora {

namespace {

// A control frame's payload is at most 125 bytes (RFC 6455 5.5); a longer
// close is the layer's to refuse.
constexpr std::uint64_t control_payload_limit = 125;

}  // namespace

bool defined_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) ||
         (code >= 3000 && code <= 4999);
}

void WsCloseWatch::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !closed_) {
    if (!in_payload_) {
      header_ += bytes[at++];
      if (header_.size() < 2) continue;
      const auto second = static_cast<unsigned char>(header_[1]);
      const unsigned length7 = second & 0x7F;
      // The second byte alone fixes the header's size: 2 bytes, plus 2 or 8 for a longer length,
      // plus 4 for a mask. A masked frame whose 7-bit length is 126 needs 2 + 2 + 4 = 8.
      const std::size_t needed = 2 +
                                 (length7 == 126   ? 2
                                  : length7 == 127 ? 8
                                                   : 0) +
                                 ((second & 0x80) ? 4 : 0);
      if (header_.size() == needed) start_payload();
      continue;
    }
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining_, static_cast<std::uint64_t>(bytes.size() - at)));
    if (is_close_ && remaining_ <= control_payload_limit) {
      for (std::size_t i = 0; i < take; ++i, ++offset_) {
        auto byte = static_cast<unsigned char>(bytes[at + i]);
        // offset_ carries over from one feed() to the next, so the mask stays aligned when a
        // payload is split: its fifth byte always meets mask_[0].
        if (masked_) byte ^= mask_[offset_ % 4];
        close_payload_ += static_cast<char>(byte);
      }
    }
    at += take;
    remaining_ -= take;
    if (remaining_ == 0) end_frame();
  }
}

void WsCloseWatch::start_payload() {
  const auto first = static_cast<unsigned char>(header_[0]);
  const auto second = static_cast<unsigned char>(header_[1]);
  is_close_ = (first & 0x0F) == 0x8;
  masked_ = (second & 0x80) != 0;
  const unsigned length7 = second & 0x7F;
  std::size_t at = 2;
  if (length7 < 126) {
    remaining_ = length7;
  } else {
    const std::size_t width = length7 == 126 ? 2 : 8;
    remaining_ = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Lengths come with the high byte first: 0x01 0x00 gives 256.
      remaining_ = (remaining_ << 8) | static_cast<unsigned char>(header_[at + i]);
    }
    at += width;
  }
  if (masked_) {
    for (std::size_t i = 0; i < 4; ++i) mask_[i] = static_cast<unsigned char>(header_[at + i]);
  }
  header_.clear();
  offset_ = 0;
  close_payload_.clear();
  in_payload_ = true;
  // An empty payload ends here; feed() would otherwise end the frame only once another byte
  // arrived.
  if (remaining_ == 0) end_frame();
}

void WsCloseWatch::end_frame() {
  in_payload_ = false;
  if (!is_close_) return;
  closed_ = true;
  // Two bytes are a code without a reason, and fewer could not be indexed below.
  if (close_payload_.size() <= 2) return;
  const auto code =
      static_cast<std::uint16_t>((static_cast<unsigned char>(close_payload_[0]) << 8) |
                                 static_cast<unsigned char>(close_payload_[1]));
  bad_close_reason_ =
      defined_close_code(code) && !is_valid_utf8(std::string_view(close_payload_).substr(2));
}

}  // namespace velmora
