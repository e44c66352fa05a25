// A browser that holds its own copy of a handed-over download learns from
// these routes what became of it: the dialog's answer names the hand-over,
// the WebSocket announces its end, a query reads it, a withdrawal ends it.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "apps/desktop/state/hand_over_book.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"
#include "types/json_reader.hpp"

namespace velmora::testkit {
namespace {

class HandOverRoutes : public BrowserServerFixture {
 protected:
  void SetUp() override {
    BrowserServerFixture::SetUp();
    server_->stop();
    BrowserServer::Options options;
    options.hand_overs = book_;
    start_server(options);
  }

  static std::int64_t in_ms(std::int64_t delta) { return HandOverBook::system_now() + delta; }

  std::string offer(std::int64_t answer_by, std::int64_t hold_until) {
    return post_json("/api/show-dialog",
                     fmt::format(R"({{"url":"https://a.test/f.bin","handover_id":"{}",)"
                                 R"("answer_by":{},"hold_until":{}}})",
                                 upper_id_, answer_by, hold_until))
        .body;
  }

  std::shared_ptr<HandOverBook> book_ = std::make_shared<HandOverBook>();
  // Any UUID form is taken; the program names it lower-case hyphenated.
  const std::string upper_id_ = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
  const std::string id_ = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
};

TEST_F(HandOverRoutes, TheDialogsAnswerAndPayloadNameTheHandOver) {
  EXPECT_EQ(offer(in_ms(10'000), in_ms(60'000)),
            R"({"success":true,"error":null,"handover_id":")" + id_ + R"("})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].payload.at("handover_id"), id_);
  // The page gives the download back at the hold's end by itself.
  EXPECT_TRUE(emitted[0].payload.at("hold_until").is_number_integer());
  EXPECT_EQ(get("/api/hand-overs/" + id_).body, R"({"id":")" + id_ + R"(","outcome":"waiting"})");
}

// With as many hand-overs waiting as the book remembers, a further one
// opens no dialog and stays in the browser: forgetting one that waits could
// let its dialog store what its browser took back.
TEST_F(HandOverRoutes, AHandOverBeyondTheWaitingOnesOpensNoDialog) {
  for (std::size_t i = 0; i < HandOverBook::remembered; ++i) {
    ASSERT_EQ(book_->open("waiting-" + std::to_string(i), std::nullopt, std::nullopt),
              HandOverBook::Opening::opened);
  }
  EXPECT_EQ(offer(in_ms(10'000), in_ms(60'000)),
            R"({"success":false,"error":"Too many hand-overs are waiting: the download stays in )"
            R"(the browser","handover_id":")" +
                id_ + R"("})");
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_EQ(get("/api/hand-overs/" + id_).body,
            R"({"id":")" + id_ + R"(","outcome":"given back"})");
}

TEST_F(HandOverRoutes, AHandOverServedAfterItsBrowserStoppedWaitingOpensNoDialog) {
  EXPECT_EQ(offer(in_ms(-1), in_ms(60'000)),
            R"({"success":false,"error":"The browser stopped waiting for this hand-over",)"
            R"("handover_id":")" +
                id_ + R"("})");
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_EQ(get("/api/hand-overs/" + id_).body,
            R"({"id":")" + id_ + R"(","outcome":"given back"})");
}

TEST_F(HandOverRoutes, AWithdrawalClosesTheDialogAndTheSameIdNeverOpensAgain) {
  offer(in_ms(10'000), in_ms(60'000));
  EXPECT_EQ(post_json("/api/hand-overs/" + upper_id_ + "/withdraw", "").body,
            R"({"id":")" + id_ + R"(","outcome":"given back"})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1].event, "hand-over-settled");
  EXPECT_EQ(json_text(emitted[1].payload), R"({"id":")" + id_ + R"(","outcome":"given back"})");
  EXPECT_EQ(json_text(parse_json_strict(offer(in_ms(10'000), in_ms(60'000))).value().at("success")),
            "false");
  EXPECT_EQ(shell_->emitted().size(), 2u);
}

// The user cancelled the held download in the browser's own list: the
// dialog that offers it says so and closes, and Start stores nothing.
TEST_F(HandOverRoutes, AWithdrawalForACancelInTheBrowserEndsTheHandOverAsCancelled) {
  offer(in_ms(10'000), in_ms(60'000));
  EXPECT_EQ(post_json("/api/hand-overs/" + id_ + "/withdraw", R"({"reason":"cancelled"})").body,
            R"({"id":")" + id_ + R"(","outcome":"cancelled"})");
  const auto emitted = shell_->emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1].event, "hand-over-settled");
  EXPECT_EQ(json_text(emitted[1].payload), R"({"id":")" + id_ + R"(","outcome":"cancelled"})");
  EXPECT_EQ(book_->begin_taking(id_), HandOverBook::Taking::settled);
  // Sent again (the answer was lost), it changes nothing and closes nothing twice.
  EXPECT_EQ(post_json("/api/hand-overs/" + id_ + "/withdraw", R"({"reason":"cancelled"})").body,
            R"({"id":")" + id_ + R"(","outcome":"cancelled"})");
  EXPECT_EQ(shell_->emitted().size(), 2u);
}

TEST_F(HandOverRoutes, TheWebSocketAnnouncesEachEnd) {
  const auto before = core_->event_tx.receiver_count();
  auto ws = BrowserWsClient::connect(port());
  ASSERT_NE(ws, nullptr);
  // The socket subscribes on a thread of its own, to the hand-overs before
  // the engine's events: an end settled before that would not reach it.
  ASSERT_TRUE(eventually_true([&] { return core_->event_tx.receiver_count() > before; }));
  for (const auto& [outcome, text] : std::vector<std::pair<HandOverOutcome, std::string>>{
           {HandOverOutcome::taken, "taken"}, {HandOverOutcome::cancelled, "cancelled"}}) {
    const std::string id = "id-" + text;
    book_->settle(id, outcome);
    EXPECT_EQ(ws->read().data,
              R"({"type":"hand_over","id":")" + id + R"(","outcome":")" + text + R"("})");
  }
}

TEST_F(HandOverRoutes, QueriesNameUnknownAndRefuseWhatIsNoId) {
  EXPECT_EQ(get("/api/hand-overs/" + id_).body, R"({"id":")" + id_ + R"(","outcome":"unknown"})");
  EXPECT_EQ(get("/api/hand-overs/nope").body,
            R"({"success":false,"error":"Invalid hand-over ID"})");
  EXPECT_EQ(get("/api/hand-overs/" + id_ + "/withdraw").status, 405u);
  // Asked by POST, as the extension asks it, the query answers the same.
  EXPECT_EQ(post_json("/api/hand-overs/" + id_, "").body,
            R"({"id":")" + id_ + R"(","outcome":"unknown"})");
  EXPECT_EQ(get("/api/hand-overs/").status, 404u);
  EXPECT_EQ(post_json("/api/hand-overs/" + id_ + "/other", "").status, 404u);
}

// The times are signed milliseconds: one past the signed range would wrap
// into the past and refuse a hand-over that is in time.
TEST_F(HandOverRoutes, TimesPastTheSignedRangeAreRefusedNotWrapped) {
  const std::string largest = "9223372036854775807";
  for (const std::string& too_large :
       {std::string("9223372036854775808"), std::string("18446744073709551615")}) {
    SCOPED_TRACE(too_large);
    const auto answer = post_json(
        "/api/show-dialog", fmt::format(R"({{"url":"https://a.test/f.bin","handover_id":"{}",)"
                                        R"("answer_by":{},"hold_until":{}}})",
                                        upper_id_, largest, too_large));
    EXPECT_EQ(answer.status, 422u);
    EXPECT_NE(answer.body.find("hold_until: invalid value: integer"), std::string::npos)
        << answer.body;
  }
  EXPECT_EQ(parse_json_strict(offer(std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max()))
                .value()
                .at("success"),
            true);
}

// A request served too late is given back, and a browser that follows /ws
// hears it like any other end.
TEST_F(HandOverRoutes, AHandOverServedTooLateIsAnnounced) {
  const auto before = core_->event_tx.receiver_count();
  auto ws = BrowserWsClient::connect(port());
  ASSERT_NE(ws, nullptr);
  ASSERT_TRUE(eventually_true([&] { return core_->event_tx.receiver_count() > before; }));
  offer(in_ms(-1), in_ms(60'000));
  EXPECT_EQ(ws->read().data,
            R"({"type":"hand_over","id":")" + id_ + R"(","outcome":"given back"})");
}

// One book, the application's: a server that was handed none does not make
// its own, whose hand-overs the page's commands could never settle.
TEST_F(HandOverRoutes, TheServerTakesTheApplicationsBookOrDoesNotStart) {
  BrowserServer::Options options;
  options.port = 0;
  auto server = BrowserServer::start(shell_, *core_, options);
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error(), "No hand-over book for the browser server");
  offer(in_ms(10'000), in_ms(60'000));
  EXPECT_EQ(book_->outcome(id_), HandOverOutcome::waiting);
}

TEST_F(HandOverRoutes, TheArrayFormKeepsItsFourMembers) {
  EXPECT_EQ(post_json("/api/show-dialog", R"(["https://a.test/f.bin",null,null,null])").body,
            R"({"success":true,"error":null})");
  EXPECT_EQ(post_json("/api/show-dialog", R"({"url":"u","handover_id":"x"})").status, 422u);
}

}  // namespace
}  // namespace velmora::testkit
