#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/desktop/server/connection_slots.hpp"

namespace velmora::testkit {
namespace {

enum class State {
  fresh,  // connected, its first request's headers not yet in
  fresh_with_a_whole_request,
  fresh_with_two_requests,  // pipelined at once
  waiting,
  waiting_with_a_whole_request,
  waiting_with_a_held_body,     // headers in, body announced but not sent
  waiting_with_a_chunked_body,  // the last chunk in
  awaiting_body,                // its headers read by the server, its body still to come
  awaiting_body_in_socket,      // the same, its body arrived but not yet read
  lingering_with_unread_bytes,
  writing,
  busy,
  busy_with_untaken_answers,
  busy_and_pipelining,  // sends the next request before the answer
};

// What the peer has sent, unread by us, in each state.
std::string_view unread_bytes(State state) {
  switch (state) {
    case State::waiting_with_a_whole_request:
    case State::fresh_with_a_whole_request:
      return "GET /ping HTTP/1.1\r\nHost: h\r\n\r\n";
    case State::waiting_with_a_held_body:
      return "POST /api/show-dialog HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"url\":";
    case State::waiting_with_a_chunked_body:
      return "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
    case State::fresh_with_two_requests:
      return "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
    case State::awaiting_body_in_socket:
      return "{\"url\":\"https://a.test/f\"}";
    case State::lingering_with_unread_bytes:
    case State::busy_and_pipelining:
      return "GET /api/downloads HTTP/1.1\r\n\r\n";
    default:
      return "";
  }
}

// Both ends of a socket pair: the server's end is watched; bytes written
// to the peer's end wait unread on it.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0); }
  ~Pair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::array<int, 2> fds{-1, -1};
};

// When every slot is taken, which connection gives its own to a newcomer:
// the longest open one that waits and has not spoken (or lingers after its
// last answer), else the longest open one whose answers wait for their
// reader, else a fresh one, and one whose body is on its way behind its
// headers last of all; else none. A connection whose request sits unread
// is serving.
TEST(ConnectionSlotsEviction, ANewcomerNeverTakesTheSlotOfAConnectionThatHasSpoken) {
  struct Case {
    const char* name;
    std::vector<State> open;  // oldest first
    std::optional<std::size_t> evicted;
  };
  using enum State;
  const Case cases[] = {
      {"the longest waiting goes", {waiting, waiting}, 0},
      {"a request not yet read stays", {waiting_with_a_whole_request, waiting}, 1},
      {"a waiting one before a writer", {writing, waiting}, 1},
      {"a writer when all others have spoken", {waiting_with_a_whole_request, writing}, 1},
      {"the longest writing goes", {writing, writing}, 0},
      {"a held body is no whole request",
       {waiting_with_a_whole_request, waiting_with_a_held_body},
       1},
      {"a last chunk ends one", {waiting_with_a_chunked_body, waiting}, 1},
      {"one that pipelines while served", {busy, busy_and_pipelining}, 1},
      {"a lingering one goes, unread bytes or not",
       {waiting_with_a_whole_request, lingering_with_unread_bytes},
       1},
      {"one whose answers are not taken, even while busy", {busy, busy_with_untaken_answers}, 1},
      {"a waiting one before one whose answers are not taken",
       {busy_with_untaken_answers, waiting},
       1},
      {"a fresh one only after a writer", {fresh, writing}, 1},
      {"a fresh one only after a waiting one", {fresh, waiting}, 1},
      {"the longest fresh one when none else", {busy, fresh, fresh}, 1},
      {"a fresh one with a whole request stays", {busy, fresh_with_a_whole_request}, std::nullopt},
      {"two requests at once pipeline", {fresh_with_a_whole_request, fresh_with_two_requests}, 1},
      {"one that pipelines before a fresh one", {fresh, fresh_with_two_requests}, 1},
      {"none while all serve", {busy, waiting_with_a_whole_request}, std::nullopt},
      {"a body on its way only after a fresh one", {awaiting_body, fresh}, 1},
      {"a body on its way only after a waiting one", {awaiting_body, waiting}, 1},
      {"a body on its way only after a writer", {awaiting_body, writing}, 1},
      {"a body in the socket is no pipeline", {awaiting_body_in_socket, fresh}, 1},
      {"the longest awaiting its body when none else", {busy, awaiting_body, awaiting_body}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerLimits limits;
    limits.max_http_connections = c.open.size();
    auto slots = std::make_shared<ConnectionSlots>(limits);
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::unique_ptr<ConnectionSlots::Slot>> held;
    std::vector<std::size_t> evicted;
    for (std::size_t i = 0; i < c.open.size(); ++i) {
      pairs.push_back(std::make_unique<Pair>());
      held.push_back(slots->take(SlotKind::http));
      ASSERT_NE(held.back(), nullptr);
      auto& slot = *held.back();
      const auto [ours, peers] = pairs.back()->fds;
      slot.watch(ours, [&evicted, i] { evicted.push_back(i); });
      const State state = c.open[i];
      const auto unread = unread_bytes(state);
      ASSERT_EQ(::write(peers, unread.data(), unread.size()), static_cast<ssize_t>(unread.size()));
      if (state == busy_with_untaken_answers) {
        ASSERT_EQ(::write(ours, "HTTP/1.1", 8), 8);
      }
      // Every one but the fresh one has had a request before.
      if (state != fresh && state != fresh_with_a_whole_request &&
          state != fresh_with_two_requests) {
        slot.set_busy();
        slot.set_idle();
      }
      if (state == awaiting_body || state == awaiting_body_in_socket) slot.set_awaiting_body();
      if (state == lingering_with_unread_bytes) slot.set_lingering();
      if (state == writing) slot.set_writing();
      if (state == busy || state == busy_with_untaken_answers || state == busy_and_pipelining) {
        slot.set_busy();
      }
    }
    auto newcomer = slots->take(SlotKind::http);
    EXPECT_EQ(newcomer != nullptr, c.evicted.has_value());
    EXPECT_EQ(evicted,
              c.evicted ? std::vector<std::size_t>{*c.evicted} : std::vector<std::size_t>{});
  }
}

}  // namespace
}  // namespace velmora::testkit
