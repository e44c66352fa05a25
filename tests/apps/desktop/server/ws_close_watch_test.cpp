// What the peer sends, followed frame by frame as the server reads it: a
// close whose reason is not UTF-8 is found however the bytes are split
// between reads, and nothing else is taken for one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/desktop/server/ws_close_watch.hpp"

namespace velmora {
namespace {

// A client frame: FIN, `opcode`, masked with `key`, the length in the form
// its size needs.
std::string frame(unsigned opcode, const std::string& payload,
                  std::string key = "\x12\x34\x56\x78") {
  std::string out{static_cast<char>(0x80 | opcode)};
  if (payload.size() < 126) {
    out += static_cast<char>(0x80 | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
    }
  }
  out += key;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    out += static_cast<char>(payload[i] ^ key[i % 4]);
  }
  return out;
}

std::string close_payload(std::uint16_t code, const std::string& reason) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(WsCloseWatch, FindsABadCloseReasonHoweverTheBytesAreSplit) {
  struct Case {
    const char* name;
    std::string bytes;
    bool bad;
  };
  const std::string text = frame(0x1, "ping");
  const Case cases[] = {
      {"a reason that is not UTF-8", frame(0x8, close_payload(1000, "\xFF")), true},
      {"after texts of every length form",
       text + frame(0x1, std::string(300, 'a')) + frame(0x2, std::string(70000, 'b')) +
           frame(0x8, close_payload(1001, "a\xC0\x80")),
       true},
      {"a private code", frame(0x8, close_payload(4000, "\xED\xA0\x80")), true},
      {"a reason in UTF-8", text + frame(0x8, close_payload(1000, "bye \xC3\xA9")), false},
      {"a code alone", frame(0x8, close_payload(1000, "")), false},
      {"no code", frame(0x8, ""), false},
      {"an undefined code, refused for its code", frame(0x8, close_payload(5000, "\xFF")), false},
      {"bad bytes in a text are not a close", frame(0x1, "\xFF\xFE"), false},
      {"bytes after the close do not count",
       frame(0x8, close_payload(1000, "ok")) + frame(0x8, close_payload(1000, "\xFF")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsCloseWatch whole;
    whole.feed(c.bytes);
    EXPECT_EQ(whole.bad_close_reason(), c.bad);
    WsCloseWatch byte_by_byte;
    for (char byte : c.bytes) byte_by_byte.feed(std::string_view(&byte, 1));
    EXPECT_EQ(byte_by_byte.bad_close_reason(), c.bad);
  }
}

}  // namespace
}  // namespace velmora
